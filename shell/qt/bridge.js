// Page side of the host bridge. The shell injects this file into every page, inside a function
// scope of its own; it installs itself only on the shell's own origin.
//
// It speaks QWebChannel's message protocol itself rather than through Qt's client script: every
// call is one invokeMethod message whose response is the answer. Qt's client numbers calls from
// 0 on every page load, so a slow answer meant for a page that has since reloaded would settle a
// call of the new one; our ids carry a per-load token instead, and the channel echoes them back.
(function installBridge() {
  if (location.protocol !== "pelmora:" || location.host !== "localhost") {
    return;
  }

  const INVOKE_METHOD = 6;
  const RESPONSE = 10;
  const pageToken = Math.random().toString(36).slice(2);
  const pending = new Map();
  const queue = [];
  const connectDeadline = Date.now() + 10000;
  const encoder = new TextEncoder();
  let nextId = 0;
  let transport = null;
  let unavailable = null;

  function toBase64(bytes) {
    let binary = "";
    for (let i = 0; i < bytes.length; i += 0x8000) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(binary);
  }

  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i += 1) {
      bytes[i] = binary.charCodeAt(i);
    }
    return bytes.buffer;
  }

  function settle(id, outcome) {
    const call = pending.get(id);
    if (call === undefined) {
      return;
    }
    pending.delete(id);
    outcome(call);
  }

  function fromText(text) {
    const bytes = encoder.encode(text);
    return bytes.byteLength === bytes.buffer.byteLength ? bytes.buffer : bytes.slice().buffer;
  }

  // Number rows arrive as runs, column by column: [count, first, step, ...] for each column.
  function expandRuns(columns) {
    let total = 0;
    for (let at = 0; at < columns[0].length; at += 3) {
      total += columns[0][at];
    }
    const rows = new Array(total);
    for (let row = 0; row < total; row += 1) {
      rows[row] = new Array(columns.length);
    }
    columns.forEach((runs, column) => {
      for (let at = 0, row = 0; at < runs.length; at += 3) {
        const step = runs[at + 2];
        let number = runs[at + 1];
        for (let left = runs[at]; left > 0; left -= 1, number += step) {
          rows[row][column] = number;
          row += 1;
        }
      }
    });
    return rows;
  }

  // The answer is {value: JSON text}, {numberRuns: JSON text of each column's runs}, {text},
  // {bytes: base64} or {error}. Bytes that are UTF-8 cross as {text}: a caller that wants text
  // takes that string as it came.
  function answer(call, reply) {
    try {
      if (typeof reply.error === "string") {
        call.reject(reply.error);
      } else if (typeof reply.numberRuns === "string") {
        call.resolve(expandRuns(JSON.parse(reply.numberRuns)));
      } else if (typeof reply.text === "string") {
        call.resolve(call.textAnswer ? reply.text : fromText(reply.text));
      } else if (typeof reply.bytes === "string") {
        call.resolve(fromBase64(reply.bytes));
      } else {
        call.resolve(JSON.parse(reply.value));
      }
    } catch {
      call.reject("the host sent an unreadable answer");
    }
  }

  function onMessage(event) {
    let message;
    try {
      message = typeof event.data === "string" ? JSON.parse(event.data) : event.data;
    } catch {
      return;
    }
    if (message && message.type === RESPONSE) {
      settle(message.id, (call) => answer(call, message.data || {}));
    }
  }

  function failQueued(reason) {
    unavailable = reason;
    for (const entry of queue.splice(0)) {
      settle(entry.id, (call) => call.reject(reason));
    }
  }

  function connect() {
    if (typeof qt === "undefined" || !qt.webChannelTransport) {
      if (Date.now() > connectDeadline) {
        failQueued("the host bridge is not available");
      } else {
        setTimeout(connect, 5);
      }
      return;
    }
    transport = qt.webChannelTransport;
    transport.onmessage = onMessage;
    for (const entry of queue.splice(0)) {
      send(entry);
    }
  }

  // Qt's JSON reader drops a whole message it cannot read, before the call has an id: arguments
  // nested deeper than the host accepts (its bound, mirrored here) or holding a lone surrogate,
  // which JSON.stringify writes as an escape, travel as text instead, and the host refuses them
  // with its own reason.
  const MAX_ARGUMENT_DEPTH = 256;

  function textNestsTooDeep(text) {
    let depth = 0;
    let inString = false;
    for (let i = 0; i < text.length; i += 1) {
      const c = text.charCodeAt(i);
      if (inString) {
        if (c === 0x5c) {
          i += 1;
        } else if (c === 0x22) {
          inString = false;
        }
      } else if (c === 0x22) {
        inString = true;
      } else if (c === 0x5b || c === 0x7b) {
        depth += 1;
        if (depth > MAX_ARGUMENT_DEPTH) {
          return true;
        }
      } else if (c === 0x5d || c === 0x7d) {
        depth -= 1;
      }
    }
    return false;
  }

  // Each level opens with a bracket or a brace, so a text with no more of them than the bound
  // cannot nest deeper: a rewrite's columns have a handful, and their hundreds of thousands of
  // values are then not walked one by one.
  function fewerOpeningsThanBound(text) {
    let openings = 0;
    for (const opening of ["[", "{"]) {
      for (let at = text.indexOf(opening); at !== -1; at = text.indexOf(opening, at + 1)) {
        openings += 1;
        if (openings > MAX_ARGUMENT_DEPTH) {
          return false;
        }
      }
    }
    return true;
  }

  // Judged on the value itself, which is quicker than reading a text of megabytes character by
  // character; a part that writes itself (toJSON) can only be judged by the text.
  function nestsTooDeep(value, text) {
    if (fewerOpeningsThanBound(text)) {
      return false;
    }
    let unsure = false;
    // `item` is an object or an array.
    const deeper = (item, depth) => {
      if (typeof item.toJSON === "function") {
        unsure = true;
        return false;
      }
      if (depth > MAX_ARGUMENT_DEPTH) {
        return true;
      }
      const entries = Array.isArray(item) ? item : Object.values(item);
      for (let i = 0; i < entries.length; i += 1) {
        const entry = entries[i];
        if (entry !== null && typeof entry === "object" && deeper(entry, depth + 1)) {
          return true;
        }
      }
      return false;
    };
    const nested = value !== null && typeof value === "object" && deeper(value, 1);
    return nested || (unsure && textNestsTooDeep(text));
  }

  function channelCanCarry(payload, text) {
    // The plain search first: the pattern's own scan of megabytes takes milliseconds.
    const loneSurrogate = text.includes("\\ud") && /\\ud[89a-f]/i.test(text);
    return !loneSurrogate && !nestsTooDeep(payload, text);
  }

  // The channel's message, with the arguments' JSON text placed in it as they are: serialised
  // once, and read once by the host.
  function message(id, method, args) {
    return (
      '{"type":' + INVOKE_METHOD + ',"object":"pelmoraHost","method":"' + method + '",' +
      '"args":[' + args.join(",") + '],"id":' + JSON.stringify(id) + "}"
    );
  }

  // The id and the name travel beside the arguments, so the host can answer a call whose
  // arguments it cannot read.
  function encode(id, cmd, payload, options) {
    const name = JSON.stringify(cmd);
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) {
      const bytes =
        payload instanceof ArrayBuffer
          ? new Uint8Array(payload)
          : new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
      const headers = JSON.stringify(JSON.stringify((options && options.headers) || {}));
      const text = message(id, "invokeRaw", [name, '"' + toBase64(bytes) + '"', headers]);
      return { id, cmd, text };
    }
    const value = payload === undefined ? {} : payload;
    const args = JSON.stringify(value);
    const json = args === undefined ? "null" : args;
    const text = channelCanCarry(value, json)
      ? message(id, "invoke", [name, json])
      : message(id, "invokeText", [name, JSON.stringify(json)]);
    return { id, cmd, text };
  }

  function send(entry) {
    try {
      transport.send(entry.text);
    } catch (error) {
      settle(entry.id, (call) => call.reject(failureText(entry.cmd, error)));
    }
  }

  function failureText(cmd, error) {
    return "invalid arguments for " + cmd + ": " + String((error && error.message) || error);
  }

  function invoke(cmd, payload, options) {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== "string") {
        reject("the command name must be a string");
        return;
      }
      if (unavailable !== null) {
        reject(unavailable);
        return;
      }
      nextId += 1;
      let entry;
      try {
        entry = encode(pageToken + ":" + nextId, cmd, payload, options);
      } catch (error) {
        reject(failureText(cmd, error));
        return;
      }
      const textAnswer = Boolean(options && options.textAnswer);
      pending.set(entry.id, { resolve, reject, textAnswer });
      if (transport !== null) {
        send(entry);
      } else {
        queue.push(entry);
      }
    });
  }

  const fixed = { enumerable: false, configurable: false, writable: false };
  Object.defineProperty(window, "__PELMORA_INTERNALS__", {
    ...fixed,
    value: Object.freeze({ invoke }),
  });
  connect();
})();
