// The page's worker: runs one program of the module per request, all in one
// instance (every run of a program starts its state afresh), on an in-memory
// file system that holds the page's disk (the user's file, or what the last
// put made of it) and the files of the run. The page never waits on a run.
// In d88cut.html the module's script comes before this one in the worker's
// own blob; in index.html it is loaded from beside it.
'use strict';

if (typeof D88Module === 'undefined') importScripts('d88web.js');

let compiled = null;  // the module, compiled once
let instance = null;  // its one instance, made at the first run
let output = null;    // where the run under way writes
let image = null;     // the bytes of the page's disk

// A program's output as bytes, one part for each stretch of one stream, in
// the order the program wrote them. The module hands over what it writes a
// buffer at a time; the page decodes the lines.
function Output() {
  const parts = [];
  let stream = null;
  let pieces = [];
  const flush = () => {
    if (pieces.length) parts.push({stream, bytes: Joined(pieces)});
    pieces = [];
  };
  return {
    write(name, bytes) {
      if (!bytes.length) return;
      if (stream !== name) {
        flush();
        stream = name;
      }
      // Copied: the bytes lie in the module's memory, which the next run
      // writes over.
      pieces.push(bytes.slice());
    },
    done() {
      flush();
      return parts;
    },
  };
}

function Joined(pieces) {
  if (pieces.length === 1) return pieces[0];
  const whole = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
  let at = 0;
  for (const piece of pieces) {
    whole.set(piece, at);
    at += piece.length;
  }
  return whole;
}

// A Blob of the bytes, made of pieces: the browser makes none of one
// buffer near 2 GiB either.
function InPieces(bytes) {
  const kPiece = 1 << 28;
  const pieces = [];
  for (let at = 0; at < bytes.length; at += kPiece) pieces.push(bytes.subarray(at, at + kPiece));
  return new Blob(pieces);
}

// The instance, made at the first run and kept for the next ones; its
// standard streams write where the run under way writes.
async function Instance() {
  if (instance) return instance;
  // A module that cannot be instantiated ends the run with the reason; the
  // loader itself would wait for it for ever.
  let failed = null;
  const refused = new Promise((resolve, reject) => {
    failed = reject;
  });
  instance = await Promise.race([
    refused, D88Module({
      noInitialRun: true,
      instantiateWasm(imports, ready) {
        WebAssembly.instantiate(compiled, imports).then((made) => ready(made, compiled), failed);
        return {};
      },
      stdin: () => null,
      stdout: (code) => output.write('out', Uint8Array.of(code)),
      stderr: (code) => output.write('err', Uint8Array.of(code)),
    })
  ]);
  // The standard streams take what a run writes a buffer at a time: byte
  // by byte, a listing's output costs more than the listing.
  for (const [fd, name] of [[1, 'out'], [2, 'err']]) {
    const stream = instance.FS.getStream(fd);
    stream.stream_ops = {
      ...stream.stream_ops,
      write(to, buffer, offset, length) {
        output.write(name, buffer.subarray(offset, offset + length));
        return length;
      },
    };
  }
  return instance;
}

// The user's file, read here, where the programs run, straight into the
// bytes they read: it is never copied from the page to the worker. A file
// that cannot be read is the reason why, a string.
async function ReadFile(file, id) {
  // A file read in well under a second is read whole, the fastest way
  // the browser has; a larger one piece by piece, so that the page can say
  // how far it got.
  const kWhole = 1 << 28;
  if (file.size <= kWhole) {
    try {
      return new Uint8Array(await file.arrayBuffer());
    } catch (e) {
      return String(e && e.message ? e.message : e);
    }
  }
  // No room for the file: the run's fault, as the page says it.
  const bytes = new Uint8Array(file.size);
  try {
    const reader = file.stream().getReader();
    let at = 0;
    let said = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      bytes.set(value, at);
      at += value.length;
      // A word at each hundredth of the file, not at each piece.
      if (at - said >= file.size / 100 || at === file.size) {
        self.postMessage({type: 'progress', id, at});
        said = at;
      }
    }
  } catch (e) {
    return String(e && e.message ? e.message : e);
  }
  return bytes;
}

// Takes away a folder of the file system and everything in it.
function RemoveTree(FS, path) {
  for (const name of FS.readdir(path)) {
    if (name === '.' || name === '..') continue;
    const inside = path + '/' + name;
    if (FS.isDir(FS.lstat(inside).mode)) {
      RemoveTree(FS, inside);
    } else {
      FS.unlink(inside);
    }
  }
  FS.rmdir(path);
}

async function Run(request) {
  output = Output();
  const FS = (await Instance()).FS;
  // Each run starts in an empty folder: nothing of the last one is left.
  FS.chdir('/');
  if (FS.analyzePath('/run').exists) RemoveTree(FS, '/run');
  FS.mkdir('/run');
  FS.chdir('/run');
  // A program that only reads the image reads the page's own bytes, not a
  // copy; one that writes is given a copy of its own, so that a run that
  // fails leaves the page's disk as it was.
  if (request.imageName) FS.writeFile(request.imageName, image, {canOwn: !!request.readOnly});
  for (const file of request.files || []) {
    const parts = file.name.split('/');
    for (let i = 1; i < parts.length; ++i) {
      const folder = parts.slice(0, i).join('/');
      if (!FS.analyzePath(folder).exists) FS.mkdir(folder);
    }
    FS.writeFile(file.name, file.bytes);
  }
  // A run that writes files of given names writes them in a folder of its
  // own, where the user's file, whatever its name, is not.
  if (request.cwd) {
    if (FS.analyzePath(request.cwd).exists) RemoveTree(FS, request.cwd);
    FS.mkdir(request.cwd);
    FS.chdir(request.cwd);
  }
  let status;
  try {
    status = instance.callMain(request.args);
  } catch (e) {
    // An exit is a status; anything else (an abort) is a fault of the run,
    // after which the instance is not trusted again.
    if (!e || typeof e.status !== 'number') {
      instance = null;
      throw e;
    }
    status = e.status;
  }
  // A file near 2 GiB cannot be posted as one buffer; a Blob of it can.
  const files = {};
  // collect: true takes every file the run wrote in its own folder.
  const collect = request.collect === true ?
      FS.readdir('.').filter((name) => FS.isFile(FS.stat(name).mode)) :
      request.collect || [];
  for (const name of collect) {
    if (!FS.analyzePath(name).exists) continue;
    const bytes = FS.readFile(name);
    files[name] = request.asBlob ? InPieces(bytes) : bytes;
    // The image a put made is the page's disk from now on: the next runs
    // work on it, edits add up.
    if (name === request.adopt && status === 0) image = bytes;
  }
  return {status, output: output.done(), files};
}

// The Japanese of the programs and of the page, asked once of the module.
async function Words() {
  output = Output();
  try {
    (await Instance()).callMain(['--words']);
  } catch (e) {
    if (!e || typeof e.status !== 'number') throw e;
  }
  const text = new TextDecoder().decode(
      Joined(output.done().filter((part) => part.stream === 'out').map((part) => part.bytes)));
  try {
    return JSON.parse(text);
  } catch (e) {
    return null;
  }
}

self.onmessage = async (event) => {
  const message = event.data;
  try {
    if (message.type === 'init') {
      let bytes = message.wasm;
      if (!bytes) bytes = await (await fetch('d88web.wasm')).arrayBuffer();
      compiled = await WebAssembly.compile(bytes);
      self.postMessage({type: 'ready'});
    } else if (message.type === 'words') {
      self.postMessage({type: 'words', id: message.id, words: await Words()});
    } else if (message.type === 'image') {
      image = null;
      const bytes = await ReadFile(message.file, message.id);
      if (typeof bytes === 'string') {
        self.postMessage({type: 'image', id: message.id, error: bytes});
      } else {
        image = bytes;
        self.postMessage({type: 'image', id: message.id});
      }
    } else if (message.type === 'run') {
      const result = await Run(message);
      const transfer = Object.values(result.files)
                           .filter((bytes) => bytes instanceof Uint8Array)
                           .map((bytes) => bytes.buffer);
      self.postMessage({type: 'run', id: message.id, ...result}, transfer);
    }
  } catch (e) {
    self.postMessage({type: 'fault', id: message.id, text: String(e && e.message ? e.message : e)});
  }
};
