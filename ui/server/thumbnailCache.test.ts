import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { resetConnectionForTests } from "../data/connection";
import { localDb } from "../data/localDb";
import { createSqlTestBinding } from "../data/sqlTestBinding";
import { installTestShell, type CommandHandler } from "../data/testShell";
import type { MenuItem } from "../types";
import { createFsTestBinding } from "./fsTestBinding";
import { createHttpTestBinding } from "./httpTestBinding";
import { cacheItemImages, plainFileName, thumbnailSrc } from "./thumbnailCache";

let server: http.Server;
let base: string;
let appData: string;
let fs: Record<string, CommandHandler>;
const hits: string[] = [];
// Every bridge command the page sent, in order.
const calls: string[] = [];
// Holds each download until released, so a test can see which passes overlap.
let gate: Promise<void> | null = null;

function installShell(handlers: Record<string, CommandHandler>) {
  installTestShell(
    Object.fromEntries(
      Object.entries(handlers).map(([cmd, handler]) => [
        cmd,
        (payload: unknown, options?: { headers?: Record<string, string> }) => {
          calls.push(cmd);
          return handler(payload, options);
        },
      ]),
    ),
  );
}

const item = (id: number, urls: Partial<MenuItem>): MenuItem => ({
  id,
  category_id: 1,
  name: `I${id}`,
  price: 1,
  image: null,
  thumbnail_url: null,
  sort_order: id,
  ...urls,
});

beforeAll(async () => {
  server = http.createServer(async (req, res) => {
    hits.push(req.url ?? "");
    await gate;
    if (req.url?.includes("missing")) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { "Content-Type": "image/png" }).end(Buffer.from(`png:${req.url}`));
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  appData = mkdtempSync(path.join(tmpdir(), "pelmora-thumbs-"));
  fs = createFsTestBinding(appData);
  const sql = await createSqlTestBinding();
  installShell({ ...sql.handlers, ...createHttpTestBinding().handlers, ...fs });
  vi.spyOn(console, "log").mockImplementation(() => {});
});

afterAll(() => {
  server.close();
  rmSync(appData, { recursive: true, force: true });
  resetConnectionForTests();
  vi.restoreAllMocks();
});

beforeEach(() => {
  hits.length = 0;
  calls.length = 0;
  vi.spyOn(console, "error")
    .mockImplementation(() => {})
    .mockClear();
});

describe("cacheItemImages", () => {
  it("stores each picture once, directly inside the thumbnails folder, and records its path", async () => {
    const items = [
      item(1, { thumbnail_url: `${base}/media/1/pic.png`, image_url: `${base}/media/1/big.png` }),
      item(2, { thumbnail_url: "", image_url: `${base}/media/2/img.jpg` }),
      item(3, { image: `${base}/media/3/only-image.png` }),
      item(4, { thumbnail_url: `${base}/media/4/` }),
      item(5, { thumbnail_url: `${base}/media/5/..\\..\\evil.png` }),
      item(6, { thumbnail_url: `${base}/media/6/..` }),
      item(7, { thumbnail_url: `${base}/media/missing.png` }),
      item(8, { thumbnail_url: `${base}/media/8/photo..v2.png` }),
    ];
    await localDb.syncItems(items);
    await cacheItemImages(items);

    const folder = path.join(appData, "thumbnails");
    expect(readdirSync(folder).sort()).toEqual(
      ["1-pic.png", "2-img.jpg", "4-", "5-____evil.png", "6-_", "8-photo..v2.png"].sort(),
    );
    expect(readdirSync(appData)).toEqual(["thumbnails"]);
    expect(readFileSync(path.join(folder, "1-pic.png"), "utf8")).toBe("png:/media/1/pic.png");
    const paths = Object.fromEntries(
      (await localDb.getItems()).map((i) => [i.id, i.local_image_path]),
    );
    expect(paths).toEqual({
      1: "thumbnails/1-pic.png",
      2: "thumbnails/2-img.jpg",
      3: null,
      4: "thumbnails/4-",
      5: "thumbnails/5-____evil.png",
      6: "thumbnails/6-_",
      7: null,
      8: "thumbnails/8-photo..v2.png",
    });
    expect(console.error).not.toHaveBeenCalled();

    // Present files are not fetched again, even though the server's picture may have changed;
    // with every path recorded the pass asks nothing per item.
    hits.length = 0;
    await localDb.syncItems(items);
    calls.length = 0;
    await cacheItemImages(items);
    expect(hits).toEqual(["/media/missing.png"]);
    expect(calls.filter((c) => !c.startsWith("plugin:http|"))).toEqual([
      "plugin:fs|exists",
      "plugin:fs|read_dir",
      "plugin:path|join",
      "plugin:sql|select",
    ]);
    expect(await thumbnailSrc(paths[1])).toBe(
      "asset://localhost/" + encodeURIComponent(path.join(appData, "thumbnails/1-pic.png")),
    );
    expect(await thumbnailSrc(null)).toBeNull();
  });

  it("records a stored file whose path was lost, all in one exchange", async () => {
    const items = [
      item(11, { thumbnail_url: `${base}/media/11/a.png` }),
      item(12, { thumbnail_url: `${base}/media/12/b.png` }),
    ];
    await localDb.syncItems(items);
    await cacheItemImages(items);
    await localDb.updateLocalImagePath(11, "");
    await localDb.updateLocalImagePath(12, "");
    hits.length = 0;
    calls.length = 0;
    await cacheItemImages(items);
    expect(hits).toEqual([]);
    expect(calls.filter((c) => c.startsWith("plugin:sql|"))).toEqual([
      "plugin:sql|select",
      "plugin:sql|batch",
    ]);
    const paths = (await localDb.getItems())
      .filter((i) => i.id > 10)
      .map((i) => i.local_image_path);
    expect(paths).toEqual(["thumbnails/11-a.png", "thumbnails/12-b.png"]);
  });

  it("runs one pass at a time, and one more over the latest list asked for meanwhile", async () => {
    let release!: () => void;
    gate = new Promise((r) => (release = r));
    const list = (id: number) => [item(id, { thumbnail_url: `${base}/media/${id}/p.png` })];
    const first = cacheItemImages(list(21));
    await vi.waitFor(() => expect(hits).toEqual(["/media/21/p.png"]));
    const second = cacheItemImages(list(22));
    const third = cacheItemImages(list(23));
    release();
    gate = null;
    await Promise.all([first, second, third]);
    // The second list was overtaken by the third before its pass could start.
    expect(hits).toEqual(["/media/21/p.png", "/media/23/p.png"]);
  });

  it("ends the run at once when the folder is refused", async () => {
    const refusing = {
      ...fs,
      "plugin:fs|exists": () => Promise.reject("forbidden path: thumbnails"),
    };
    installShell({
      ...(await createSqlTestBinding()).handlers,
      ...createHttpTestBinding().handlers,
      ...refusing,
    });
    resetConnectionForTests();
    await cacheItemImages([item(9, { thumbnail_url: `${base}/media/9/x.png` })]);
    expect(console.error).toHaveBeenCalledWith(
      "Failed to initialize image caching:",
      "forbidden path: thumbnails",
    );
    expect(hits).toEqual([]);
    expect(existsSync(path.join(appData, "thumbnails", "9-x.png"))).toBe(false);
  });

  it.each([
    ["pic.png", "pic.png"],
    ["photo..v2.png", "photo..v2.png"],
    ["...", "..."],
    [".hidden", ".hidden"],
    ["..", "_"],
    [".", "_"],
    ["a\\b", "a_b"],
    ["..\\..\\kot.db", "____kot.db"],
    ["..\\x..y", "__x..y"],
    ['x?v=2&<>:"|*', "x_v=2&______"],
    ["", ""],
  ])("reduces %j to %j", (input, expected) => {
    expect(plainFileName(input)).toBe(expected);
  });
});
