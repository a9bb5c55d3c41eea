// A reply body gathered from the pieces the HTTP bridge hands over.

/** A whole reply body: its text when every piece crossed as text, else its bytes. */
export type ReplyBody = string | Uint8Array;

// Text pieces are joined about a megabyte at a time: each piece is let go while young, and the
// joined text is a large object, which the engine's collector never copies. Kept apart until the
// end, the pieces of a body of megabytes would be copied by every collection they outlive.
const TEXT_PIECES_PER_JOIN = 16;

/** The body as text, decoded the way TextDecoder does (a leading BOM dropped, bad bytes replaced). */
export function bodyText(body: ReplyBody): string {
  if (typeof body !== "string") return new TextDecoder().decode(body);
  return body.charCodeAt(0) === 0xfeff ? body.slice(1) : body;
}

export function bodyBytes(body: ReplyBody): Uint8Array {
  return typeof body === "string" ? new TextEncoder().encode(body) : body;
}

export class BodyPieces {
  private parts: ReplyBody[] = [];
  private texts: string[] = [];

  add(piece: ReplyBody): void {
    if (typeof piece === "string") {
      this.texts.push(piece);
      if (this.texts.length === TEXT_PIECES_PER_JOIN) this.joinTexts();
    } else {
      this.joinTexts();
      this.parts.push(piece);
    }
  }

  body(): ReplyBody {
    this.joinTexts();
    const parts = this.parts;
    this.parts = [];
    if (parts.every((part) => typeof part === "string")) return parts.join("");
    const bytes = parts.map(bodyBytes);
    const body = new Uint8Array(bytes.reduce((total, part) => total + part.length, 0));
    let offset = 0;
    for (const part of bytes) {
      body.set(part, offset);
      offset += part.length;
    }
    return body;
  }

  private joinTexts(): void {
    if (this.texts.length === 0) return;
    this.parts.push(this.texts.join(""));
    this.texts = [];
  }
}
