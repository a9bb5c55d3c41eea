import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { installTestShell } from "../data/testShell";
import { bridgeFetch } from "./httpBridge";
import { createHttpTestBinding } from "./httpTestBinding";
import { bodyBytes, bodyText } from "./replyBody";

const utf8 = (text: string) => Buffer.from(text, "utf8");
// Long enough for many pieces; loopback reads cut it inside characters, so some pieces are not
// whole UTF-8 and cross as bytes beside the others' text.
const MENU = utf8('{"name":"Crème brûlée","price":"₹120","tag":"🍛"},'.repeat(20000));
// All whole text: more pieces than are joined at a time.
const ASCII = utf8('{"id":1,"name":"Masala Dosa"},'.repeat(70000));
const BINARY = Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 7) % 256));

// Each body is sent in the parts given, a while apart.
const bodies: Record<string, Buffer[]> = {
  "/menu": [MENU],
  "/ascii": [ASCII],
  "/bom": [utf8('\uFEFF{"a":"₹"}')],
  "/binary": [BINARY],
  "/slow": [utf8("Dal "), utf8("₹120 "), utf8("🍛")],
  "/text-then-bytes": [utf8("plain start, "), Buffer.from([0xff, 0xfe, 0x41])],
  "/empty": [],
};

let server: http.Server;
let base: string;

beforeAll(async () => {
  server = http.createServer(async (req, res) => {
    res.writeHead(200);
    for (const part of bodies[req.url ?? ""] ?? []) {
      res.write(part);
      await new Promise((resolve) => setTimeout(resolve, 30));
    }
    res.end();
  });
  await new Promise<void>((r) => server.listen(0, "127.0.0.1", r));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
  installTestShell(createHttpTestBinding().handlers);
});

afterAll(() => {
  server.close();
});

describe("bridgeFetch", () => {
  it.each(Object.keys(bodies))(
    "reads %s as its exact bytes and as the text TextDecoder makes of them",
    async (path) => {
      const reply = await bridgeFetch({
        method: "GET",
        url: base + path,
        headers: [],
        body: null,
        connectTimeout: 5000,
        timeout: 20000,
        maxBodySize: 32 * 1024 * 1024,
      });
      const sent = Buffer.concat(bodies[path]);
      expect(reply.status).toBe(200);
      expect(Buffer.from(bodyBytes(reply.body)).equals(sent)).toBe(true);
      expect(bodyText(reply.body)).toBe(new TextDecoder().decode(sent));
    },
  );
});
