import { describe, expect, it } from "vitest";
import { parseJsonInParts } from "./jsonInParts";

// A small seeded generator, so that a failing case can be run again.
function random(seed: number): () => number {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

const awkwardStrings = [
  "",
  "a",
  '"',
  "\\",
  '\\"',
  "},{",
  "[1,2]",
  "ü₹",
  "\ud83c\udf5b",
  "\n\t",
  "__proto__",
];

function value(next: () => number, depth: number): unknown {
  const kind = Math.floor(next() * (depth > 4 ? 4 : 7));
  const pick = <T>(list: T[]) => list[Math.floor(next() * list.length)];
  switch (kind) {
    case 0:
      return pick([0, -1.5, 1e21, 123456789, 0.1]);
    case 1:
      return pick(awkwardStrings);
    case 2:
      return pick([true, false, null]);
    case 3:
      return pick(["x".repeat(40), 'long \\ " text '.repeat(5)]);
    case 4:
    case 5:
      return Array.from({ length: Math.floor(next() * 6) }, () => value(next, depth + 1));
    default: {
      const members: [string, unknown][] = Array.from({ length: Math.floor(next() * 6) }, () => [
        pick([...awkwardStrings, "1", "id", "id"]),
        value(next, depth + 1),
      ]);
      // Written by hand so that a key may come twice, as a server could send it.
      return {
        text: "{" + members.map(([k, v]) => JSON.stringify(k) + ":" + written(v)).join(",") + "}",
      };
    }
  }
}

function written(v: unknown): string {
  if (Array.isArray(v)) return "[" + v.map(written).join(" ,\n") + "]";
  if (v !== null && typeof v === "object" && "text" in v) return (v as { text: string }).text;
  return JSON.stringify(v);
}

function texts(count: number): string[] {
  const next = random(7);
  return Array.from({ length: count }, () => {
    const top = next() < 0.5 ? [value(next, 0), value(next, 0), value(next, 0)] : value(next, 4);
    return " " + written(top) + "\n";
  });
}

// Own keys in order, with "__proto__" kept an own member, as JSON.parse gives them.
function shape(v: unknown): unknown {
  if (Array.isArray(v)) return v.map(shape);
  if (v === null || typeof v !== "object") return v;
  expect(Object.getPrototypeOf(v)).toBe(Object.prototype);
  return Object.keys(v).map((key) => [key, shape((v as Record<string, unknown>)[key])]);
}

async function outcome(text: string, partChars?: number): Promise<unknown> {
  try {
    return { value: shape(await parseJsonInParts(text, partChars)) };
  } catch (err) {
    expect(err).toBeInstanceOf(SyntaxError);
    return "refused";
  }
}

describe("parseJsonInParts", () => {
  it("gives what JSON.parse gives, whatever the part length", async () => {
    for (const text of texts(300)) {
      const expected = { value: shape(JSON.parse(text)) };
      for (const partChars of [1, 2, 7, 40]) {
        expect(await outcome(text, partChars), `${text} in parts of ${partChars}`).toEqual(
          expected,
        );
      }
    }
  });

  it("refuses what JSON.parse refuses", async () => {
    const broken = [
      "[1,]",
      "[1,,2]",
      "[,1]",
      "[1 2]",
      "[1}",
      '{"a":1]',
      '{"a" 1}',
      '{"a":}',
      "{1:2}",
      '{"a":1,}',
      "[[1,2],[3,4]] x",
      "[[1,2],[3,4]],",
      '["abc',
      '["a\\"]',
      "[[1,2],[3,4]",
      '{"a":[1,2],"b":{"c":[3]}}}',
      "[1, [2, 3] 4]",
      '{"a":[1,2] "b":1}',
    ];
    for (const text of broken) {
      expect(() => JSON.parse(text), text).toThrow(SyntaxError);
      expect(await outcome(text, 1), text).toBe("refused");
    }
    // Every text one character short of a valid one, cut anywhere.
    for (const text of texts(40)) {
      for (let cut = 0; cut < text.length; cut++) {
        const short = text.slice(0, cut) + text.slice(cut + 1);
        let expected: unknown = "refused";
        try {
          expected = { value: shape(JSON.parse(short)) };
        } catch {
          // refused as well
        }
        expect(await outcome(short, 3), short).toEqual(expected);
      }
    }
  });

  it("lets the page's other work run between the parts of a large text", async () => {
    const item = { id: 1, name: "Bench dish", variants: [{ id: 2, name: "Size 1", price: 90 }] };
    const text = JSON.stringify({ items: Array.from({ length: 60000 }, () => item) });
    let otherWorkRan = false;
    const other = new MessageChannel();
    other.port1.onmessage = () => {
      otherWorkRan = true;
    };
    other.port2.postMessage(null);
    try {
      const parsed = (await parseJsonInParts(text)) as { items: unknown[] };
      expect(parsed.items).toHaveLength(60000);
      expect(parsed.items[59999]).toEqual(item);
      expect(otherWorkRan).toBe(true);
    } finally {
      other.port1.close();
    }
  });
});
