// The join page's script: takes the files, hands them to the engine's worker,
// shows what it says, and saves the joined file. Every text comes from the
// engine (the program's catalog, in the browser's language).
"use strict";
(() => {
  const $ = (id) => document.getElementById(id);
  const english = !/^zh\b/i.test(navigator.language || "");
  const engine = URL.createObjectURL(
      new Blob([$("qihe-engine").textContent], {type: "text/javascript"}));
  let worker = null;
  let texts = {};
  let picked = [];
  let joined = null;
  // What the page has done, for whoever drives it (the browser tests).
  const state = window.qihePage = {phase: "starting", sets: [], strays: [], log: "",
                                   joined: null, done: 0, total: 0, saved: false};

  function startWorker() {
    worker = new Worker(engine);
    worker.onmessage = (event) => handlers[event.data.type](event.data);
  }

  function mebibytes(n) { return (n / 1048576).toFixed(1) + " MiB"; }

  function showSets(sets, strays) {
    state.sets = sets;
    state.strays = strays;
    const list = $("sets");
    list.textContent = "";
    for (const set of sets) {
      const item = document.createElement("li");
      const name = document.createElement("span");
      name.textContent = set.label;
      const join = document.createElement("button");
      join.type = "button";
      join.textContent = texts.join;
      join.onclick = () => startJoin(set.start);
      item.append(name, join);
      list.append(item);
    }
    $("strays").hidden = strays.length === 0 && sets.length > 0;
    $("strays").textContent = strays.length ? texts.stray : texts.none;
    const names = $("stray-names");
    names.textContent = "";
    for (const stray of strays) {
      const item = document.createElement("li");
      item.textContent = stray;
      names.append(item);
    }
    state.phase = "picked";
  }

  function startJoin(start) {
    joined = null;
    state.joined = null;
    state.saved = false;
    state.phase = "joining";
    state.done = state.total = 0;
    $("bar").value = 0;
    $("bytes").textContent = "";
    $("result").hidden = true;
    $("work").hidden = false;
    $("log").textContent = "";
    worker.postMessage({type: "join", start});
  }

  const handlers = {
    ready() { worker.postMessage({type: "hello", english}); },
    texts(m) {
      texts = m.texts;
      document.title = texts.title;
      document.documentElement.lang = english ? "en" : "zh-CN";
      for (const id of ["title", "offline"]) $(id).textContent = texts[id];
      $("drop-text").textContent = texts.drop;
      $("choose-text").textContent = texts.choose;
      $("cancel").textContent = texts.cancel;
      $("save").textContent = texts.save;
      if (picked.length) {
        worker.postMessage({type: "pick", files: picked});
      } else {
        state.phase = "ready";
      }
    },
    sets(m) { showSets(m.sets, m.strays); },
    progress(m) {
      state.done = m.done;
      state.total = m.total;
      $("bar").value = m.total ? m.done / m.total : 0;
      $("bytes").textContent = texts.progress.replace("{done}", mebibytes(m.done))
                                             .replace("{total}", mebibytes(m.total));
    },
    log(m) {
      state.log = m.text;
      $("log").textContent = m.text;
    },
    joined(m) {
      $("work").hidden = true;
      state.phase = m.ok ? "joined" : "failed";
      if (!m.ok) return;
      joined = m;
      state.joined = {name: m.name, size: m.blob.size};
      $("saved").textContent = "";
      $("result").hidden = false;
    },
  };

  function pick(files) {
    picked = Array.from(files);
    if (!picked.length) return;
    $("result").hidden = true;
    $("log").textContent = "";
    state.phase = "picking";
    worker.postMessage({type: "pick", files: picked});
  }

  // The joined file: streamed to the file the user chooses where the browser
  // can write files, else offered as a download of the same Blob.
  async function save() {
    if (!joined) return;
    if (window.showSaveFilePicker) {
      let handle;
      try {
        handle = await window.showSaveFilePicker({suggestedName: joined.name});
      } catch (e) {
        return;  // the user chose no file
      }
      const writable = await handle.createWritable();
      await joined.blob.stream().pipeTo(writable);
    } else {
      const link = document.createElement("a");
      link.href = URL.createObjectURL(joined.blob);
      link.download = joined.name;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    }
    state.saved = true;
    $("saved").textContent = texts.saved;
  }

  $("files").onchange = (event) => pick(event.target.files);
  const drop = $("drop");
  drop.ondragover = (event) => { event.preventDefault(); drop.classList.add("over"); };
  drop.ondragleave = () => drop.classList.remove("over");
  drop.ondrop = (event) => {
    event.preventDefault();
    drop.classList.remove("over");
    pick(event.dataTransfer.files);
  };
  $("save").onclick = save;
  // A job is stopped by stopping its worker: the page has written nothing yet.
  $("cancel").onclick = () => {
    worker.terminate();
    $("work").hidden = true;
    $("log").textContent = texts.cancelled;
    state.log = texts.cancelled;
    state.phase = "cancelled";
    startWorker();
  };
  startWorker();
})();
