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

// Picked files are read in blocks of kBlock bytes, up to kAhead blocks ahead
// of the engine, by kReaders workers of their own, block by block in turn:
// a browser moves a file's bytes to the thread that reads it, and this one
// is busy with the engine. The blocks come back as they are (transferred,
// not copied); only a few are ever held. Near a file's end the reading goes
// on into the set's next file, in the order the engine gave before the join
// (readOrder). Reading ahead is only a guess: a block read for nothing is
// dropped. Only a file read from where its last read ended is read in
// blocks; a read elsewhere (a rebuild reads every member a stripe at a
// time) is read as asked, and nothing more.
const kBlock = 16 << 20;
const kAhead = 4;
const kReaders = 2;
// A reader reads into the blocks the engine is done with, which come back
// to it, where the browser's file streams can read into a given buffer:
// the same few blocks go round, and nothing is allocated per block.
const kReader = `"use strict";
let files = [];
const spare = [];
// The bytes [from, to) of picked file number \`index\`, as a buffer and the
// length read into it.
async function read(index, from, to) {
  const slice = files[index].slice(from, to);
  let reader = null;
  try {
    reader = slice.stream().getReader({mode: "byob"});
  } catch (e) {
    const bytes = await slice.arrayBuffer();
    return {bytes, length: bytes.byteLength};
  }
  let bytes = spare.pop();
  if (!bytes || bytes.byteLength < slice.size) bytes = new ArrayBuffer(slice.size);
  let length = 0;
  try {
    while (length < slice.size) {
      const {done, value} = await reader.read(new Uint8Array(bytes, length, slice.size - length));
      if (value) bytes = value.buffer;
      if (done) break;
      length += value.byteLength;
    }
  } catch (e) {
    // A stream's error names no cause: a whole read says why, if it fails too.
    bytes = await slice.arrayBuffer();
    length = bytes.byteLength;
  }
  return {bytes, length};
}
onmessage = async (event) => {
  const m = event.data;
  if (m.files) { files = m.files; return; }
  if (m.spare) { if (spare.length < 8) spare.push(m.spare); return; }
  try {
    const {bytes, length} = await read(m.index, m.from, m.to);
    postMessage({id: m.id, bytes, length}, [bytes]);
  } catch (e) {
    postMessage({id: m.id, failed: e.name});
  }
};`;

Module.qihe = {
  files: [],
  readers: [],         // none in a browser without workers inside workers
  picks: 0,            // the files picked so far, counted: a block of files
                       // picked before is never taken for one picked now
  blocks: new Map(),   // "pick:file:block" -> {bytes, promise} (block), oldest first
  asked: 0,            // reads asked of the readers, counted
  waiting: new Map(),  // the number of a read asked for -> {resolve, reject}
  last: {index: -1, end: 0},  // where the engine's last read of a picked file ended
  after: new Map(),    // picked file -> the one a join reads after it
  begun: new Set(),    // the picked files read from since the engine was called
  outputs: new Map(),  // the engine's number of an output file -> {pieces, name}
  told: 0,

  // The files picked, handed to the readers too.
  take(files) {
    this.files = files;
    this.picks++;
    this.blocks.clear();
    this.waiting.clear();
    this.after.clear();
    this.last = {index: -1, end: 0};
    if (!this.readers.length) {
      for (let i = 0; i < kReaders; i++) {
        const reader = this.startReader();
        if (reader) this.readers.push(reader);
      }
    }
    for (const reader of this.readers) reader.postMessage({files});
  },
  // A reader, or null in a browser without workers inside workers, where
  // the blocks are read here (more slowly).
  startReader() {
    let reader = null;
    try {
      reader = new Worker(URL.createObjectURL(new Blob([kReader], {type: "text/javascript"})));
    } catch (e) {
      return null;
    }
    reader.onmessage = (event) => {
      const m = event.data;
      const waiter = this.waiting.get(m.id);
      if (!waiter) return;
      this.waiting.delete(m.id);
      if (m.bytes) {
        const bytes = new Uint8Array(m.bytes, 0, m.length);
        bytes.reader = reader;  // which has them back when the engine is done
        waiter.resolve(bytes);
      } else {
        waiter.reject(new DOMException(m.failed, m.failed));
      }
    };
    return reader;
  },
  // The picked files of the set about to be joined, in the order it reads
  // them: their first blocks are asked for at once.
  readOrder(indices) {
    this.after.clear();
    for (let i = 1; i < indices.length; i++) this.after.set(indices[i - 1], indices[i]);
    if (indices.length) this.readAhead(indices[0], -1);
  },
  // Asks for the kAhead blocks after block `n` of picked file `index`: its
  // own, then those of the set's next file, unless that one has been read
  // from already.
  readAhead(index, n) {
    let file = index;
    let block = n + 1;
    for (let k = 0; k < kAhead; k++, block++) {
      if (block * kBlock >= this.files[file].size) {
        const next = this.after.get(file);
        if (next === undefined || next === index || this.begun.has(next)) return;
        file = next;
        block = 0;
      }
      this.block(file, block);
    }
  },
  // The bytes [from, to) of picked file `index`: {bytes} (a Uint8Array)
  // once they have come, and {promise} of them.
  read(index, from, to) {
    const read = {bytes: null, promise: null};
    if (this.readers.length) {
      const id = ++this.asked;
      read.promise = new Promise((resolve, reject) => this.waiting.set(id, {resolve, reject}));
      this.readers[id % this.readers.length].postMessage({id, index, from, to});
    } else {
      read.promise = this.files[index].slice(from, to).arrayBuffer()
          .then((bytes) => new Uint8Array(bytes));
    }
    read.promise.then((bytes) => { read.bytes = bytes; }, () => {});
    return read;
  },
  // Block `n` of picked file `index` (a read), asked for now when not asked
  // for before.
  block(index, n) {
    const key = this.picks + ":" + index + ":" + n;
    let block = this.blocks.get(key);
    if (!block) {
      block = this.read(index, n * kBlock, (n + 1) * kBlock);
      this.blocks.set(key, block);
    }
    return block;
  },
  // The held block `n` of picked file `index`, or undefined.
  held(index, n) { return this.blocks.get(this.picks + ":" + index + ":" + n); },
  // Bytes the engine is done with go back to the reader that read them, to
  // be read into again.
  giveBack(bytes) {
    if (bytes.reader) bytes.reader.postMessage({spare: bytes.buffer}, [bytes.buffer]);
  },
  // Forgets the blocks of `index` before block `n`, and the oldest blocks
  // that have come beyond what a read ahead holds.
  forget(index, n) {
    for (const key of Array.from(this.blocks.keys())) {
      const [, file, at] = key.split(":").map(Number);
      if (file === index && at < n && this.blocks.get(key).bytes) this.blocks.delete(key);
    }
    for (const key of Array.from(this.blocks.keys())) {
      if (this.blocks.size <= 2 * kAhead + 2) break;
      if (this.blocks.get(key).bytes) this.blocks.delete(key);
    }
  },
  // Copies `count` bytes of picked file `index` at `offset` into the
  // engine's memory at `into`, and gives `wakeUp` the bytes copied, -2 when
  // the file is gone since it was picked, or -1 when the browser could not
  // read it: at once when the bytes are here, else once they have come.
  readPicked(index, offset, into, count, wakeUp) {
    try {
      this.readFrom(index, offset, into, count, wakeUp);
    } catch (e) {
      this.blocks.clear();
      wakeUp(-1);
    }
  },
  // readPicked's steps: from the blocks held or, for a read from where the
  // last one of the file ended, read now; else [offset, end) alone.
  readFrom(index, offset, into, count, wakeUp) {
    const size = this.files[index].size;
    const end = Math.min(offset + count, size);
    if (end <= offset) return wakeUp(0);
    const first = Math.floor(offset / kBlock);
    const last = Math.floor((end - 1) / kBlock);
    const onward = this.last.index === index && this.last.end === offset;
    this.last = {index, end};
    this.begun.add(index);
    const reads = [];
    for (let n = first; n <= last; n++) reads.push(this.held(index, n));
    let copy = null;
    if (reads.every((read) => read) || onward) {
      for (let n = first; n <= last; n++) reads[n - first] = this.block(index, n);
      this.readAhead(index, last);
      copy = (bytes) => this.copy(index, offset, end, into, first, bytes);
    } else {
      reads.length = 0;
      reads.push(this.read(index, offset, end));
      copy = ([bytes]) => {
        const copied = bytes.length;
        HEAPU8.set(bytes, into);
        this.giveBack(bytes);  // which leaves `bytes` empty here
        return copied;
      };
    }
    const finish = (bytes) => {
      let copied = -1;
      try {
        copied = copy(bytes);
      } catch (e) {
        this.blocks.clear();
      }
      wakeUp(copied);
    };
    if (reads.every((read) => read.bytes)) return finish(reads.map((read) => read.bytes));
    Promise.all(reads.map((read) => read.promise)).then(finish, (e) => {
      this.blocks.clear();
      wakeUp(e.name === "NotFoundError" ? -2 : -1);
    });
  },
  // Copies [offset, end) of picked file `index` from its blocks `bytes`,
  // the first of them block `first`, to `into`; the bytes copied. A block
  // read to its end goes back to a reader.
  copy(index, offset, end, into, first, bytes) {
    let copied = 0;
    for (let k = 0; k < bytes.length; k++) {
      const n = first + k;
      const from = Math.max(offset, n * kBlock) - n * kBlock;
      const to = Math.min(end, n * kBlock + bytes[k].length) - n * kBlock;
      if (to <= from) break;  // the file ended early
      HEAPU8.set(bytes[k].subarray(from, to), into + copied);
      copied += to - from;
      if (to === bytes[k].length) {
        this.blocks.delete(this.picks + ":" + index + ":" + n);
        this.giveBack(bytes[k]);
      }
    }
    this.forget(index, first + bytes.length - 1);
    return copied;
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

async function qiheJoin(start) {
  const q = Module.qihe;
  q.outputs.clear();
  q.told = 0;
  q.begun.clear();
  const ok = await ccall("qihe_page_join", "number", ["string"], [start], {async: true}) === 1;
  q.blocks.clear();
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

async function qiheHandle(m) {
  if (m.type === "hello") {
    ccall("qihe_page_language", null, ["number"], [m.english ? 1 : 0]);
    postMessage({type: "texts", texts: qiheAnswer(ccall("qihe_page_texts", "number", [], []))});
  } else if (m.type === "pick") {
    ccall("qihe_page_forget", null, [], []);
    Module.qihe.take(m.files);
    m.files.forEach((file, i) => {
      ccall("qihe_page_pick", null, ["string", "number", "number"], [file.name, i, file.size]);
    });
    const sets = await ccall("qihe_page_sets", "number", [], [], {async: true});
    Module.qihe.blocks.clear();
    const found = qiheAnswer(sets);
    postMessage({type: "sets", sets: found.sets, strays: found.strays});
  } else if (m.type === "join") {
    postMessage(await qiheJoin(m.start));
  }
}

// The engine waits for reads between its steps, so a message that comes
// meanwhile waits for the one before it to be done: the engine is never
// entered twice.
let qiheQueue = Promise.resolve();
onmessage = (event) => {
  qiheQueue = qiheQueue.then(() => qiheHandle(event.data)).catch((e) => console.error(e));
};
