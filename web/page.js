// The page's interface: reads the user's file, asks the worker to run the
// programs, and draws what they say. What a disk holds, what each block gets
// and what may be put back is the programs' answer, never worked out here.
'use strict';
(function() {
const $ = (selector) => document.querySelector(selector);
const html = document.documentElement;

let words = D88_WORDS.en;
let worker = null;
let nextId = 1;
const waiting = new Map();
let busyCount = 0;

// What the page shows now: the file, the listing of the chosen disk, its
// cut files and the edited blocks chosen for putting back.
const state = {
  fileName: '',
  runName: '',
  listing: null,
  index: 0,
  cutFiles: {},
  cutUrls: {},
  edits: [],
  urls: []
};

function Make(tag, attributes, text) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) element.setAttribute(key, value);
  if (text !== undefined) element.textContent = text;
  return element;
}

// data-busy changes only when the first run starts and the last one ends.
function Busy(delta) {
  const was = busyCount > 0;
  busyCount += delta;
  if (busyCount > 0 && !was) html.setAttribute('data-busy', '');
  if (busyCount === 0 && was) html.removeAttribute('data-busy');
}

// Set once the worker cannot run anything: every run then ends at once
// with it, as the runs that were waiting did.
let workerFault = null;

function Call(message, transfer) {
  const id = nextId++;
  message.id = id;
  if (workerFault) return Promise.resolve({type: 'fault', id, text: workerFault});
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    worker.postMessage(message, transfer || []);
  });
}

// The largest file the reader reaches, as d88list says it once the module
// is ready; null when no run could say it.
let knowLargestFile = null;
const largestFile = new Promise((resolve) => {
  knowLargestFile = resolve;
});

// Every document of d88list says it, that of a file there is not as well.
async function AskLargestFile() {
  const result = await Call({type: 'run', args: ['d88list', '--json', '--', 'none']});
  if (result.type !== 'run') return null;
  try {
    return JSON.parse(OutputText(result, 'out')).largest_file;
  } catch (e) {
    return null;
  }
}

function WorkerFailed(text) {
  workerFault = text;
  knowLargestFile(null);
  worker.terminate();
  for (const [id, resolve] of waiting) resolve({type: 'fault', id, text});
  waiting.clear();
  ShowMessages([{result: {type: 'fault', text}, streams: []}]);
}

function FromBase64(id) {
  const text = atob(document.getElementById(id).textContent.trim());
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
  return bytes;
}

// d88cut.html carries the module and the worker inside it, and starts the
// worker from a blob; index.html loads them from beside it.
function StartWorker() {
  const inlined = document.getElementById('d88-worker');
  let wasm = null;
  if (inlined) {
    const source = new TextDecoder().decode(FromBase64('d88-module')) + '\n' +
        new TextDecoder().decode(FromBase64('d88-worker'));
    worker = new Worker(URL.createObjectURL(new Blob([source], {type: 'text/javascript'})));
    wasm = FromBase64('d88-wasm');
  } else {
    worker = new Worker('worker.js');
  }
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.type === 'ready') {
      AskLargestFile().then(knowLargestFile);
      html.setAttribute('data-ready', '');
      return;
    }
    // The module could not be compiled: no run can be made.
    if (message.type === 'fault' && message.id === undefined) {
      WorkerFailed(message.text);
      return;
    }
    const resolve = waiting.get(message.id);
    waiting.delete(message.id);
    if (resolve) resolve(message);
  };
  // The worker's script stopped, or something it started failed outside
  // a run's own catch.
  worker.onerror = (event) => {
    event.preventDefault();
    WorkerFailed(event.message || 'the worker stopped');
  };
  worker.postMessage({type: 'init', wasm}, wasm ? [wasm.buffer] : []);
}

// A message in UTF-8 is shown as it is; one that is not is Shift_JIS, the
// code page d88cut speaks to its users in.
function DecodeMessage(bytes) {
  try {
    return new TextDecoder('utf-8', {fatal: true}).decode(bytes);
  } catch (e) {
    return new TextDecoder('shift_jis').decode(bytes);
  }
}

function OutputText(result, stream) {
  return result.output.filter((part) => part.stream === stream)
      .map((part) => DecodeMessage(part.bytes))
      .join('');
}

// The messages of the runs of the last thing the user did.
function ShowMessages(results) {
  const box = $('#messages');
  box.textContent = '';
  for (const {result, streams} of results) {
    if (result.type === 'fault') {
      box.append(Make('span', {class: 'err'}, words.failed(result.text) + '\n'));
      continue;
    }
    for (const part of result.output) {
      if (!streams.includes(part.stream)) continue;
      box.append(
          Make('span', part.stream === 'err' ? {class: 'err'} : {}, DecodeMessage(part.bytes)));
    }
  }
}

function Download(name, bytes) {
  const url = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
  state.urls.push(url);
  return url;
}

// A block's download, made once however often the report is drawn.
function CutUrl(name, bytes) {
  if (!state.cutUrls[name]) state.cutUrls[name] = Download(name, bytes);
  return state.cutUrls[name];
}

function ForgetDownloads() {
  for (const url of state.urls) URL.revokeObjectURL(url);
  state.urls = [];
}

// The blocks as the plan names them, in the order d88cut writes them.
function BlockNames() {
  const plan = state.listing && state.listing.plan;
  return plan ? plan.cuts.map((cut) => cut.name) : [];
}

function ImageArgs() {
  return ['--image', String(state.index)];
}

// Disk names are 8-bit text: where their bytes are Shift_JIS they are
// shown as the Japanese they are, otherwise as the listing shows them.
function DiskName(image) {
  const hex = String(image.name_bytes || '');
  const name = new Uint8Array(hex.length >> 1);
  for (let i = 0; i < name.length; ++i) name[i] = parseInt(hex.slice(2 * i, 2 * i + 2), 16);
  if (name.some((byte) => byte >= 0x80)) {
    try {
      return new TextDecoder('shift_jis', {fatal: true}).decode(name);
    } catch (e) {
      // Not Shift_JIS: as the listing shows it.
    }
  }
  return image.name_listed;
}

function ApplyWords() {
  html.lang = words === D88_WORDS.ja ? 'ja' : 'en';
  document.title = words.title;
  for (const element of document.querySelectorAll('[data-words]')) {
    element.textContent = words[element.getAttribute('data-words')];
  }
  if (state.listing) {
    FillDiskChoice(true);
    DrawReport();
    DrawMap();
  }
  DrawNewImageLink();
}

function Clear() {
  ForgetDownloads();
  state.listing = null;
  state.cutFiles = {};
  state.cutUrls = {};
  state.newImage = null;
  $('#plan tbody').textContent = '';
  $('#notes').textContent = '';
  $('#map').textContent = '';
  $('#legend').textContent = '';
  $('#cell-info').textContent = '';
  $('#new-image').textContent = '';
  for (const id of ['#report', '#map-section', '#put-section']) $(id).hidden = true;
}

// Messages that need no answer; a worker that failed takes none.
function Post(message) {
  if (!workerFault) worker.postMessage(message);
}

// The file goes to the worker piece by piece as it is read: the browser
// posts no single buffer near 2 GiB. Ends with the worker's answer.
async function SendWithProgress(file) {
  const progress = $('#progress');
  $('#loading').hidden = false;
  progress.value = 0;
  try {
    Post({type: 'image-start', size: file.size});
    const reader = file.stream().getReader();
    let at = 0;
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      // Copied, not handed over: the pieces may share a buffer.
      Post({type: 'image-part', at, bytes: value});
      at += value.length;
      progress.value = file.size ? (100 * at) / file.size : 100;
    }
  } finally {
    $('#loading').hidden = true;
  }
  return Call({type: 'image'});
}

async function OpenFile(file) {
  Clear();
  $('#disk-choice').hidden = true;
  $('#messages').textContent = '';
  // The line names the file only once it has been read.
  $('#file-line').textContent = '';
  state.fileName = file.name;
  const largest = await largestFile;
  if (largest !== null && file.size > largest) {
    $('#file-line').textContent = words.tooLarge(file.size, largest);
    return;
  }
  Busy(1);
  try {
    const sent = await SendWithProgress(file);
    if (sent.type === 'fault') {
      ShowMessages([{result: sent, streams: []}]);
      return;
    }
    // The file keeps its name inside the worker, so that the programs'
    // messages name it as the user knows it.
    state.runName = file.name;
    state.index = 0;
    // The blocks chosen were for the file before.
    state.edits = [];
    $('#put').disabled = true;
    await ShowDisk(true, file.size);
  } finally {
    Busy(-1);
  }
}

function List(imageArgs) {
  return Call({
    type: 'run',
    imageName: state.runName,
    readOnly: true,
    args: ['d88list', '--json', '--plan', ...imageArgs, '--', state.runName]
  });
}

function ListingOf(result) {
  if (result.type !== 'run') return null;
  try {
    return JSON.parse(OutputText(result, 'out')).files[0];
  } catch (e) {
    return null;
  }
}

async function ShowDisk(first, size) {
  Clear();
  // The chosen disk alone; a file that holds none is listed whole, for
  // the notes that say what it is.
  let listed = await List(ImageArgs());
  let listing = ListingOf(listed);
  if (listing && listing.error && state.index === 0) {
    listed = await List([]);
    listing = ListingOf(listed);
  }
  const results = [{result: listed, streams: listing ? ['err'] : ['out', 'err']}];
  state.listing = listing;
  if (!listing || listing.error) {
    $('#file-line').textContent = listing ? listing.error : words.noListing;
    ShowMessages(results);
    return;
  }
  if (first) {
    state.size = size;
    FillDiskChoice(false);
  }
  if ((listing.images || []).length > 0) {
    const cut = await Call({
      type: 'run',
      imageName: state.runName,
      readOnly: true,
      // The blocks are written in a folder of their own: the user's file
      // may bear a block's name.
      cwd: '/cut',
      args: ['d88cut', String(state.index), '/run/' + state.runName],
      collect: BlockNames(),
    });
    results.push({result: cut, streams: ['out', 'err']});
    if (cut.type === 'run') state.cutFiles = cut.files;
  }
  ShowMessages(results);
  DrawReport();
  DrawMap();
  $('#put-section').hidden = !(listing.images || []).length;
  if (state.edits.length) await DryRun();
}

// Drawn afresh for a new file, or kept as the user has it (a choice whose
// run has not started yet) when drawn again in another language.
function FillDiskChoice(keep) {
  const images = state.listing.images || [];
  $('#file-line').textContent = words.fileLine(state.fileName, state.size, images.length);
  const select = $('#image-index');
  const shown = select.value;
  select.textContent = '';
  for (const image of images) {
    const option = Make(
        'option', {value: String(image.index)},
        words.diskOption(image.index, DiskName(image), hex2(image.media), image.disk_size));
    select.append(option);
  }
  select.value = keep && shown !== '' ? shown : String(state.index);
  $('#disk-choice').hidden = images.length < 2;
}

function DrawReport() {
  const listing = state.listing;
  $('#report').hidden = false;
  const notes = $('#notes');
  notes.textContent = '';
  for (const note of listing.notes || []) notes.append(Make('li', {}, note));
  const body = $('#plan tbody');
  body.textContent = '';
  const plan = listing.plan;
  if (!plan) return;
  for (const cut of plan.cuts) {
    const row = Make('tr', {
      'data-cut': cut.name,
      'data-state': cut.state,
      'data-sectors': String(cut.sectors),
      'data-of': String(cut.of)
    });
    row.append(
        Make('td', {}, cut.name), Make('td', {}, words[cut.state] || cut.state),
        Make('td', {}, `${cut.sectors}/${cut.of}`),
        Make('td', {}, words.trackFrom(cut.track, cut.from.join('/'))));
    const why = Make('td', {}, cut.reason || '');
    for (const note of cut.notes || []) why.append(Make('div', {class: 'cut-note'}, note));
    row.append(why);
    const fileCell = Make('td');
    const bytes = state.cutFiles[cut.name];
    if (bytes) {
      fileCell.append(Make(
          'a', {'data-download': cut.name, download: cut.name, href: CutUrl(cut.name, bytes)},
          `${cut.name} (${bytes.length})`));
    }
    row.append(fileCell);
    body.append(row);
  }
  $('#download-all').disabled = Object.keys(state.cutFiles).length === 0;
}

function Stem(name) {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function DownloadAll() {
  const files = {};
  // In the order d88cut writes them; a block that found nothing is not there.
  for (const name of BlockNames())
    if (state.cutFiles[name]) files[name] = state.cutFiles[name];
  const zip = fflate.zipSync(files, {level: 6});
  const link =
      Make('a', {href: Download('zip', zip), download: `${Stem(state.fileName)}-blocks.zip`});
  document.body.append(link);
  link.click();
  link.remove();
}

function DrawMap() {
  const listing = state.listing;
  const image = (listing.images || []).find((candidate) => candidate.index === state.index);
  const map = $('#map');
  map.textContent = '';
  if (!image || !image.tracks) return;
  $('#map-section').hidden = false;
  // Each record is drawn as d88list --map draws it: the character and the
  // block that takes bytes from it are the listing's. page.css colours a
  // block by its place in the plan (data-block), a record no block takes by
  // the kind of its mark (data-kind), as the listing names them.
  const plan = listing.plan || {};
  const blockOf = new Map((plan.cuts || []).map((cut, index) => [cut.name, String(index)]));
  const kindOf = new Map((plan.marks || []).map((mark) => [mark.mark, mark.kind]));
  const legend = $('#legend');
  legend.textContent = '';
  for (const cut of plan.cuts || []) {
    const item = Make('span');
    item.append(
        Make('span', {class: 'swatch', 'data-block': blockOf.get(cut.name)}, cut.letter),
        ' ' + cut.name);
    legend.append(item);
  }
  for (const mark of plan.marks || []) {
    const item = Make('span');
    item.append(
        Make('span', {class: 'swatch', 'data-kind': mark.kind}, mark.mark),
        ' ' + MarkWords(mark, plan));
    legend.append(item);
  }
  const fragment = document.createDocumentFragment();
  for (const track of image.tracks) {
    const row = Make('div', {class: 'track'});
    row.append(Make('b', {}, words.trackLabel(track.track)));
    (track.records || []).forEach((record, index) => {
      const cell = Make(
          'span', {class: 'cell', 'data-track': String(track.track), 'data-index': String(index)},
          record.map);
      if (record.cut) {
        cell.setAttribute('data-cut', record.cut);
        cell.setAttribute('data-block', blockOf.get(record.cut));
        // A block's record with a deleted mark or an error status.
        if (record.suspect) cell.setAttribute('data-suspect', '');
      } else if (kindOf.has(record.map)) {
        cell.setAttribute('data-kind', kindOf.get(record.map));
      }
      cell.title = words.cellInfo({...record, track: track.track, index});
      row.append(cell);
    });
    fragment.append(row);
  }
  map.append(fragment);
}

// The legend's words for a mark, in the page's language; the listing's own
// for a kind the page has no words for.
function MarkWords(mark, plan) {
  const said = words.marks[mark.kind];
  if (typeof said === 'function') return said(plan.sector_size);
  return said || mark.words;
}

function ShowCell(event) {
  const cell = event.target.closest('.cell');
  if (!cell) return;
  for (const old of document.querySelectorAll('.cell.selected')) old.classList.remove('selected');
  cell.classList.add('selected');
  $('#cell-info').textContent = cell.title;
}

function Basename(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

// The edited blocks: the files as chosen, a zip as the files it holds.
// d88put says which of them it takes.
async function ChooseBlocks(files) {
  // What was chosen before is gone, whether or not these can be read.
  state.edits = [];
  $('#put').disabled = true;
  const chosen = [];
  for (const file of files) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (/\.zip$/i.test(file.name)) {
      for (const [path, data] of Object.entries(fflate.unzipSync(bytes))) {
        // An entry for a folder ("x/", "x/.", "x/..") holds no file to put.
        const name = Basename(path);
        if (name !== '' && name !== '.' && name !== '..') chosen.push({name, bytes: data});
      }
    } else {
      chosen.push({name: file.name, bytes});
    }
  }
  // Each in a folder of its own, so that two files of one name both reach
  // d88put, which says what it makes of them; no folder bears the name of
  // the user's file, which lies beside them.
  const folder = (count) => count === 1 ? 'edits' : 'edits-' + count;
  const seen = new Map();
  state.edits = chosen.map((edit) => {
    let count = seen.get(edit.name) || 0;
    do {
      ++count;
    } while (folder(count) === state.runName);
    seen.set(edit.name, count);
    return {name: `${folder(count)}/${edit.name}`, bytes: edit.bytes};
  });
  state.newImage = null;
  DrawNewImageLink();
  // Nothing to put: what was said of the blocks chosen before is gone.
  if (!state.edits.length) $('#messages').textContent = '';
  await DryRun();
}

function PutArgs(dryRun) {
  return [
    'd88put', ...(dryRun ? ['--dry-run'] : []), ...($('#force').checked ? ['--force'] : []),
    ...ImageArgs(), '--', state.runName, ...state.edits.map((edit) => edit.name)
  ];
}

async function DryRun() {
  if (!state.edits.length) return;
  Busy(1);
  try {
    const result = await Call(
        {type: 'run', imageName: state.runName, files: state.edits, args: PutArgs(true)});
    ShowMessages([{result, streams: ['out', 'err']}]);
    $('#put').disabled = false;
  } finally {
    Busy(-1);
  }
}

async function Put() {
  Busy(1);
  try {
    state.newImage = null;
    DrawNewImageLink();
    const result = await Call({
      type: 'run',
      imageName: state.runName,
      files: state.edits,
      args: PutArgs(false),
      collect: [state.runName],
      asBlob: true,
    });
    ShowMessages([{result, streams: ['out', 'err']}]);
    if (result.type === 'run' && result.status === 0 && result.files[state.runName]) {
      state.newImage = Download(state.fileName, result.files[state.runName]);
      DrawNewImageLink();
    }
  } finally {
    Busy(-1);
  }
}

function DrawNewImageLink() {
  const place = $('#new-image');
  place.textContent = '';
  if (!state.newImage) return;
  place.append(
      Make(
          'a', {id: 'download-image', href: state.newImage, download: state.fileName},
          words.downloadImage(state.fileName)),
      Make('br'), Make('span', {}, words.savedNote));
}

// One thing at a time: what the user does next waits for the runs of what
// they did last, and whatever goes wrong on the way is said in the messages.
let queue = Promise.resolve();
function Serial(action) {
  return (...args) => {
    queue = queue.then(async () => {
      Busy(1);
      try {
        await action(...args);
      } catch (e) {
        const box = $('#messages');
        box.textContent = '';
        box.append(Make(
            'span', {class: 'err'},
            words.unreadable(String(e && e.message ? e.message : e)) + '\n'));
      } finally {
        Busy(-1);
      }
    });
  };
}

function Wire() {
  const open = Serial(OpenFile);
  const choose = Serial(ChooseBlocks);
  // The choices are taken and the inputs emptied, so that a file chosen
  // again (saved over since) is read again: the browser says nothing of a
  // choice that did not change.
  $('#image').addEventListener('change', (event) => {
    if (event.target.files.length) open(event.target.files[0]);
    event.target.value = '';
  });
  // A file dropped anywhere else is not the browser's to open: it would
  // leave the page, and all it shows, for the file.
  for (const type of ['dragover', 'drop']) {
    document.addEventListener(type, (event) => event.preventDefault());
  }
  // The disk is dropped on its place, edited blocks on the put-back section.
  for (const [place, take] of [
           ['#drop', (files) => open(files[0])], ['#put-section', (files) => choose(files)]]) {
    const area = $(place);
    area.addEventListener('dragover', (event) => {
      event.preventDefault();
      area.classList.add('over');
    });
    area.addEventListener('dragleave', () => area.classList.remove('over'));
    area.addEventListener('drop', (event) => {
      event.preventDefault();
      area.classList.remove('over');
      if (event.dataTransfer.files.length) take([...event.dataTransfer.files]);
    });
  }
  $('#image-index').addEventListener('change', Serial(async (event) => {
                                       state.index = Number(event.target.value);
                                       await ShowDisk(false);
                                     }));
  $('#download-all').addEventListener('click', DownloadAll);
  $('#map').addEventListener('mouseover', ShowCell);
  $('#map').addEventListener('click', ShowCell);
  $('#blocks').addEventListener('change', (event) => {
    choose([...event.target.files]);
    event.target.value = '';
  });
  $('#force').addEventListener('change', Serial(DryRun));
  $('#put').addEventListener('click', Serial(Put));
  $('#language').addEventListener('change', (event) => {
    words = D88_WORDS[event.target.value];
    ApplyWords();
  });
}

words = /^ja\b/i.test(navigator.language || '') ? D88_WORDS.ja : D88_WORDS.en;
$('#language').value = words === D88_WORDS.ja ? 'ja' : 'en';
ApplyWords();
Wire();
StartWorker();
})();
