// Page side of the host bridge. The shell injects this file into every page, inside a wrapper
// where QWebChannel is in scope; it installs itself only on the shell's own origin.
(function installBridge() {
  if (location.protocol !== "pelmora:" || location.host !== "localhost") {
    return;
  }

  // Replies are broadcast to the page: ids carry a per-load token so a reply meant for a page
  // that has since reloaded can never settle a call of the new one.
  const pageToken = Math.random().toString(36).slice(2);
  const pending = new Map();
  const queue = [];
  const connectDeadline = Date.now() + 10000;
  let nextId = 0;
  let host = null;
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

  function onReply(text) {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return;
    }
    settle(message.id, (call) => {
      if (typeof message.error === "string") {
        call.reject(message.error);
      } else if (typeof message.bytes === "string") {
        call.resolve(fromBase64(message.bytes));
      } else {
        call.resolve(message.value === undefined ? null : message.value);
      }
    });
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
    new QWebChannel(qt.webChannelTransport, (channel) => {
      host = channel.objects.pelmoraHost;
      host.reply.connect(onReply);
      for (const entry of queue.splice(0)) {
        send(entry);
      }
    });
  }

  // The id and the name travel beside the arguments, so the host can answer a call whose
  // arguments it cannot read.
  function encode(id, cmd, payload, options) {
    if (payload instanceof ArrayBuffer || ArrayBuffer.isView(payload)) {
      const bytes =
        payload instanceof ArrayBuffer
          ? new Uint8Array(payload)
          : new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength);
      const headers = (options && options.headers) || {};
      return { id, raw: true, cmd, bytes: toBase64(bytes), headers: JSON.stringify(headers) };
    }
    const args = JSON.stringify(payload === undefined ? {} : payload);
    return { id, raw: false, cmd, args: args === undefined ? "null" : args };
  }

  function send(entry) {
    try {
      if (entry.raw) {
        host.invokeRaw(entry.id, entry.cmd, entry.bytes, entry.headers);
      } else {
        host.invoke(entry.id, entry.cmd, entry.args);
      }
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
      pending.set(entry.id, { resolve, reject });
      if (host !== null) {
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
