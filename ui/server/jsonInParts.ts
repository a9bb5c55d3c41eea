// A large reply body parsed a part at a time, the page's other work running between the parts:
// JSON.parse of a menu of 50000 items held the page for a quarter of a second.
//
// Containers too large for one part are walked here; runs of their smaller members are cut out
// whole and handed to JSON.parse, which also checks them. The value is the one JSON.parse gives,
// and a text it refuses is refused with a SyntaxError.
import { otherWorkFirst } from "../data/slices";

/** Text handed to JSON.parse in one go: a few milliseconds of work. */
export const PART_CHARS = 256 * 1024;

// Work between two turns of the page's other work.
const SLICE_MS = 8;

const QUOTE = 0x22;
const BACKSLASH = 0x5c;
const COMMA = 0x2c;
const COLON = 0x3a;
const OPEN_ARRAY = 0x5b;
const CLOSE_ARRAY = 0x5d;
const OPEN_OBJECT = 0x7b;
const CLOSE_OBJECT = 0x7d;

type Container = unknown[] | Record<string, unknown>;

interface Open {
  value: Container;
  close: typeof CLOSE_ARRAY | typeof CLOSE_OBJECT;
  /** The member this container is the value of, in an object. */
  key: string | null;
}

function refused(at: number): SyntaxError {
  return new SyntaxError(`Unexpected JSON at position ${at}`);
}

function isSpace(code: number): boolean {
  return code === 0x20 || code === 0x0a || code === 0x0d || code === 0x09;
}

function skipSpace(text: string, at: number): number {
  while (at < text.length && isSpace(text.charCodeAt(at))) at++;
  return at;
}

/** Index of the quote that ends the string whose opening quote is at `open`. */
function closingQuote(text: string, open: number): number {
  let at = open;
  for (;;) {
    at = text.indexOf('"', at + 1);
    if (at < 0) throw refused(open);
    let before = at - 1;
    while (text.charCodeAt(before) === BACKSLASH) before--;
    if ((at - 1 - before) % 2 === 0) return at;
  }
}

/**
 * Index of the ',' or closing bracket that ends the member starting at `from`, or -1 when the
 * member holds a container that runs past `limit`.
 */
function memberEnd(text: string, from: number, limit: number): number {
  let depth = 0;
  const length = text.length;
  for (let at = from; at < length; at++) {
    const code = text.charCodeAt(at);
    if (code < COMMA) {
      if (code === QUOTE) at = closingQuote(text, at);
    } else if (code === COMMA) {
      if (depth === 0) return at;
      if (at > limit) return -1;
    } else if (code === OPEN_ARRAY || code === OPEN_OBJECT) {
      depth++;
    } else if (code === CLOSE_ARRAY || code === CLOSE_OBJECT) {
      if (depth === 0) return at;
      if (--depth > 0 && at > limit) return -1;
    }
  }
  throw refused(length);
}

function setMember(target: Record<string, unknown>, key: string, value: unknown): void {
  // An own "__proto__", as JSON.parse makes it, not the object's prototype.
  Object.defineProperty(target, key, {
    value,
    writable: true,
    enumerable: true,
    configurable: true,
  });
}

function addMembers(open: Open, run: string): void {
  if (Array.isArray(open.value)) {
    const values = JSON.parse("[" + run + "]") as unknown[];
    for (const value of values) open.value.push(value);
  } else {
    const members = JSON.parse("{" + run + "}") as Record<string, unknown>;
    for (const key of Object.keys(members)) setMember(open.value, key, members[key]);
  }
}

function opened(text: string, at: number, key: string | null): Open {
  const code = text.charCodeAt(at);
  if (code === OPEN_ARRAY) return { value: [], close: CLOSE_ARRAY, key };
  if (code === OPEN_OBJECT) return { value: {}, close: CLOSE_OBJECT, key };
  throw refused(at);
}

/** The key of the member at `at` and where its value starts. */
function memberKey(text: string, at: number): { key: string; value: number } {
  if (text.charCodeAt(at) !== QUOTE) throw refused(at);
  const keyEnd = closingQuote(text, at);
  const key = JSON.parse(text.slice(at, keyEnd + 1)) as string;
  const colon = skipSpace(text, keyEnd + 1);
  if (text.charCodeAt(colon) !== COLON) throw refused(colon);
  return { key, value: skipSpace(text, colon + 1) };
}

/**
 * Reads whole members from `at` and adds them to `open`, as many as a part holds. Gives where
 * it stopped: at the ',' or bracket after the last member read, or at the start of a member too
 * large for a part, which is then `large`.
 */
function readRun(text: string, at: number, open: Open, partChars: number) {
  let runEnd = -1;
  let memberStart = at;
  let large = false;
  for (;;) {
    const end = memberEnd(text, memberStart, memberStart + partChars);
    if (end < 0) {
      large = true;
      break;
    }
    if (end === memberStart) throw refused(end);
    runEnd = end;
    if (text.charCodeAt(end) !== COMMA || end - at >= partChars) break;
    memberStart = skipSpace(text, end + 1);
  }
  if (runEnd >= 0) addMembers(open, text.slice(at, runEnd));
  return large ? { at: memberStart, large } : { at: runEnd, large };
}

/** What JSON.parse(text) gives, reached a part at a time; `partChars` is cut small by tests. */
export async function parseJsonInParts(text: string, partChars = PART_CHARS): Promise<unknown> {
  const start = skipSpace(text, 0);
  const first = text.charCodeAt(start);
  if (text.length <= partChars || (first !== OPEN_ARRAY && first !== OPEN_OBJECT)) {
    return JSON.parse(text);
  }
  const stack: Open[] = [opened(text, start, null)];
  let at = start + 1;
  // Right after an opening bracket the container may close; after a comma a member must follow.
  let mayClose = true;
  let sliceStart = performance.now();

  for (;;) {
    if (performance.now() - sliceStart > SLICE_MS) {
      await otherWorkFirst();
      sliceStart = performance.now();
    }
    const top = stack[stack.length - 1];
    at = skipSpace(text, at);
    if (!(mayClose && text.charCodeAt(at) === top.close)) {
      const run = readRun(text, at, top, partChars);
      at = run.at;
      if (run.large) {
        let key: string | null = null;
        if (top.close === CLOSE_OBJECT) ({ key, value: at } = memberKey(text, at));
        stack.push(opened(text, at, key));
        at++;
        mayClose = true;
        continue;
      }
      if (text.charCodeAt(at) === COMMA) {
        at++;
        mayClose = false;
        continue;
      }
      if (text.charCodeAt(at) !== top.close) throw refused(at);
    }
    at++;
    // `top` has closed: it becomes a member of the container it is in.
    stack.pop();
    const parent = stack[stack.length - 1];
    if (parent === undefined) {
      if (skipSpace(text, at) !== text.length) throw refused(at);
      return top.value;
    }
    if (Array.isArray(parent.value)) parent.value.push(top.value);
    else setMember(parent.value, top.key as string, top.value);
    at = skipSpace(text, at);
    if (text.charCodeAt(at) === COMMA) {
      at++;
      mayClose = false;
    } else if (text.charCodeAt(at) === parent.close) {
      mayClose = true;
    } else {
      throw refused(at);
    }
  }
}
