// The join page's worker: the engine (page_main.cpp) runs here, so the page
// never waits for it. Built after the engine's own script (--post-js).
//
// From the page:  {type: "hello", english}            -> {type: "texts", texts}
//                 {type: "pick", files: [File, ...]}  -> {type: "sets", sets, strays}
//                 {type: "join", start}               -> "progress", "log", then
//                                                        {type: "joined", ok, name, blob}
// The joined file is a Blob of the picked files' own slices (and of bytes
// the engine rebuilt): nothing is copied for a member that was sound.
"use strict";

Module.qihe = {
  files: [],
  outputs: new Map(),  // the engine's number of an output file -> {pieces, name}
  told: 0,

  readPicked(index, offset, into, count) {
    try {
      const file = this.files[index];
      const bytes = new FileReaderSync().readAsArrayBuffer(file.slice(offset, offset + count));
      HEAPU8.set(new Uint8Array(bytes), into);
      return bytes.byteLength;
    } catch (e) {
      return -1;
    }
  },
  output(id) {
    if (!this.outputs.has(id)) this.outputs.set(id, {pieces: [], name: null});
    return this.outputs.get(id);
  },
  outputBytes(id, bytes, count) {
    this.output(id).pieces.push(new Blob([HEAPU8.slice(bytes, bytes + count)]));
  },
  outputSlice(id, index, offset, length) {
    this.output(id).pieces.push(this.files[index].slice(offset, offset + length));
  },
  outputNamed(id, name) { this.output(id).name = name; },
  outputDropped(id) { this.outputs.delete(id); },
  progress(done, total) {
    // A few hundred messages a job at most.
    if (done !== total && done - this.told < total / 400) return;
    this.told = done;
    postMessage({type: "progress", done, total});
  },
  log(text) { postMessage({type: "log", text}); },
};

function qiheAnswer(pointer) { return JSON.parse(UTF8ToString(pointer)); }

function qiheJoin(start) {
  const q = Module.qihe;
  q.outputs.clear();
  q.told = 0;
  const ok = ccall("qihe_page_join", "number", ["string"], [start]) === 1;
  let joined = null;
  for (const out of q.outputs.values()) {
    if (out.name) joined = out;
  }
  if (!ok || !joined) return {type: "joined", ok: false};
  const name = joined.name.substring(joined.name.lastIndexOf("/") + 1);
  const blob = new Blob(joined.pieces, {type: "application/octet-stream"});
  q.outputs.clear();
  return {type: "joined", ok: true, name, blob};
}

// The WebAssembly is compiled at once, so the engine is mostly up before
// this script runs.
if (runtimeInitialized) {
  postMessage({type: "ready"});
} else {
  Module.onRuntimeInitialized = () => postMessage({type: "ready"});
}

onmessage = (event) => {
  const m = event.data;
  if (m.type === "hello") {
    ccall("qihe_page_language", null, ["number"], [m.english ? 1 : 0]);
    postMessage({type: "texts", texts: qiheAnswer(ccall("qihe_page_texts", "number", [], []))});
  } else if (m.type === "pick") {
    ccall("qihe_page_forget", null, [], []);
    Module.qihe.files = m.files;
    m.files.forEach((file, i) => {
      ccall("qihe_page_pick", null, ["string", "number", "number"], [file.name, i, file.size]);
    });
    const found = qiheAnswer(ccall("qihe_page_sets", "number", [], []));
    postMessage({type: "sets", sets: found.sets, strays: found.strays});
  } else if (m.type === "join") {
    postMessage(qiheJoin(m.start));
  }
};
