// What a field of data may put on a printed line: the printer reads control bytes as commands
// (ESC p opens the drawer, GS V cuts the paper) and a line break inside a field forges a line.

// A break inside a field stays a gap between words.
const FIELD_BREAKS = /[\t\n\r]/g;
// C0, DEL and C1 controls, and the direction embeddings, overrides and isolates that can make a
// printed line read other than it is stored.
// eslint-disable-next-line no-control-regex -- finding control characters is the point
const UNPRINTABLE = /[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/g;

/** One printed line as it may reach the printer, before its ending line feed is added. */
export function printableLine(line: string): string {
  return line.replace(FIELD_BREAKS, " ").replace(UNPRINTABLE, "");
}
