// The page's interface: reads the user's file, asks the worker to run the
// programs, and draws what they say. What a disk holds, what each block gets
// and what may be put back is the programs' answer, never worked out here.
'use strict';
(function() {
const $ = (selector) => document.querySelector(selector);
const html = document.documentElement;

let worker = null;
let nextId = 1;
const waiting = new Map();
const progressOf = new Map();
let busyCount = 0;

// What the page shows now: the file as opened, the page's disk (that file,
// or what the puts made of it), the listing of the chosen disk, its cut
// files and the edited blocks chosen for putting back.
const state = {
  file: null,
  fileName: '',
  runName: '',
  size: 0,
  listing: null,
  index: 0,
  cutFiles: {},
  cutUrls: {},
  edits: [],
  shownNames: new Map(),
  refusedEntries: [],
  dryRun: null,
  changed: new Set(),
  unsaved: false,
  saved: false,
  blocksPut: [],
  imageUrl: null,
  putLine: null,
  stops: new Map(),
  mapDrawn: null,  // the listing and disk the map was last drawn for
  situation: null,
  urls: []
};

// The page's own words that stand in the HTML, by their data-words key.
function StaticWords() {
  return {
    'language': T('Language'),
    'everything-runs-here-in': T(
        'Everything runs here, in this page: your file is read by the program in your browser and nothing leaves this machine. The page makes no network request.'),
    'the-disk-image': T('The disk image'),
    'drop-a-d88-file': T('Drop a D88 file here, or choose one.'),
    'choose-a-d88-file': T('Choose a D88 file'),
    'reading-the-file': T('Reading the file'),
    'disk': T('Disk'),
    'start-again-from-the': T('Start again from the file'),
    'report': T('Report'),
    'block': T('Block'),
    'state': T('State'),
    'sectors': T('Sectors'),
    'from': T('From'),
    'why-short-or-missing': T('Why short or missing'),
    'file': T('File'),
    'download-all-zip': T('Download all (zip)'),
    'map': T('Map'),
    'one-row-per-cylinder': T(
        'One row per cylinder, its number first: side 0, then side 1 (on a narrow screen, under it), each starting with its track\'s number; one cell per record in stored order, coloured by the block that takes bytes from it. Point at, tap or move to a cell (arrow keys) for its details. A sector is named by its cylinder, head, record and size code, as in 0/0/2/1.'),
    'put-back': T('Put back'),
    'choose-edited-blocks-the': T(
        'Choose edited blocks (the files PROG, DRIVER, ... or a zip of them). The table below shows what would change; nothing is written until you click the button.'),
    'choose-edited-blocks': T('Choose edited blocks'),
    'write-all-the-same': T('write all the same (a write-protected disk)'),
    'what-the-put-would': T('What the put would do'),
    'what-happens': T('What happens'),
    'sectors-changed': T('Sectors changed'),
    'put-the-blocks-into': T('Put the blocks into the image'),
    'details-the-programs-own': T('Details: the programs\' own lines'),
  };
}

function Make(tag, attributes, text) {
  const element = document.createElement(tag);
  for (const [key, value] of Object.entries(attributes || {})) element.setAttribute(key, value);
  if (text !== undefined) element.textContent = text;
  return element;
}

// Text made safe for markup.
function Escape(text) {
  return String(text).replace(
      /[&<>"]/g, (c) => ({'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'})[c]);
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

// `progress` hears the worker say how far a long request got.
function Call(message, transfer, progress) {
  const id = nextId++;
  message.id = id;
  if (workerFault) return Promise.resolve({type: 'fault', id, text: workerFault});
  if (progress) progressOf.set(id, progress);
  return new Promise((resolve) => {
    waiting.set(id, resolve);
    worker.postMessage(message, transfer || []);
  });
}

// A run of one program, in the page's language.
function Run(request) {
  request.args = ['--language=' + D88_WORDS.language, ...request.args];
  return Call({type: 'run', ...request});
}

// The largest file the reader reaches, as d88list says it once the module
// is ready; null when no run could say it.
let knowLargestFile = null;
const largestFile = new Promise((resolve) => {
  knowLargestFile = resolve;
});

// Every document of d88list says it, that of a file there is not as well.
async function AskLargestFile() {
  const result = await Run({args: ['d88list', '--json', '--', 'none']});
  if (result.type !== 'run') return null;
  try {
    return JSON.parse(OutputText(result, 'out')).largest_file;
  } catch (e) {
    return null;
  }
}

// The Japanese words, once, from the module; the page is ready after.
async function AskWords() {
  const answer = await Call({type: 'words'});
  if (answer.type === 'words' && answer.words) D88_WORDS.japanese = answer.words;
  ApplyWords();
  html.setAttribute('data-ready', '');
}

function WorkerFailed(text) {
  workerFault = text;
  knowLargestFile(null);
  worker.terminate();
  for (const [id, resolve] of waiting) resolve({type: 'fault', id, text});
  waiting.clear();
  progressOf.clear();
  Failed(text);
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
      AskWords();
      return;
    }
    // The module could not be compiled: no run can be made.
    if (message.type === 'fault' && message.id === undefined) {
      WorkerFailed(message.text);
      return;
    }
    if (message.type === 'progress') {
      const progress = progressOf.get(message.id);
      if (progress) progress(message.at);
      return;
    }
    progressOf.delete(message.id);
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

// A program's lines as text. A line in UTF-8 is shown as it is; one that
// is not is Shift_JIS, the code page d88cut speaks to its users in. Output
// that is UTF-8 throughout, as a listing is, is decoded in one go: a newline
// byte is never part of a UTF-8 character, so each line is UTF-8 too. A
// byte order mark is kept wherever it stands (in a file's name, say), so
// that a line reads the same decoded alone or with the others.
const utf8 = new TextDecoder('utf-8', {fatal: true, ignoreBOM: true});
const shiftJis = new TextDecoder('shift_jis');
function DecodeMessage(bytes) {
  try {
    return utf8.decode(bytes);
  } catch (e) {
    let text = '';
    for (let at = 0; at < bytes.length;) {
      const newline = bytes.indexOf(10, at);
      const end = newline < 0 ? bytes.length : newline + 1;
      const line = bytes.subarray(at, end);
      try {
        text += utf8.decode(line);
      } catch (e) {
        text += shiftJis.decode(line);
      }
      at = end;
    }
    return text;
  }
}

function OutputText(result, stream) {
  return result.output.filter((part) => part.stream === stream)
      .map((part) => DecodeMessage(part.bytes))
      .join('');
}

// The programs' own lines of the runs of the last thing the user did, in
// the details a user can open.
function ShowMessages(results) {
  const box = $('#messages');
  box.textContent = '';
  for (const {result, streams} of results) {
    if (result.type === 'fault') {
      box.append(Make('span', {class: 'err'}, result.text + '\n'));
      continue;
    }
    for (const part of result.output) {
      if (!streams.includes(part.stream)) continue;
      box.append(Make(
          'span', part.stream === 'err' ? {class: 'err'} : {},
          UsersPaths(DecodeMessage(part.bytes))));
    }
  }
}

// The programs' lines name the files as the user chose them: the folders
// the page keeps them in are its own.
function UsersPaths(text) {
  const paths = [...state.shownNames.keys()].sort((a, b) => b.length - a.length);
  let said = text.split('/run/' + state.runName).join(state.runName);
  for (const path of paths) said = said.split(path).join(state.shownNames.get(path));
  return said;
}

// What went wrong where the user looks: the situation's line.
function Failed(text) {
  Situation('fault', T('The program could not run: {why}', {why: text}));
  ShowMessages([{result: {type: 'fault', text}, streams: []}]);
}

function Situation(kind, text) {
  state.situation = kind === null ? null : {kind, text};
  const place = $('#situation');
  place.hidden = kind === null;
  place.textContent = kind === null ? '' : text;
  if (kind !== null) place.setAttribute('data-situation', kind);
}

function Download(name, bytes) {
  // Of no type, a Blob would be saved as text ("NAME.txt").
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
  state.cutUrls = {};
  state.imageUrl = null;
}

// The blocks as the plan names them, in the order d88cut writes them.
function BlockNames() {
  const plan = state.listing && state.listing.plan;
  return plan ? plan.cuts.map((cut) => cut.name) : [];
}

function ImageArgs() {
  return ['--image', String(state.index)];
}

// Disk names as the listing decodes them where it does; otherwise, where
// their bytes are Shift_JIS, as the Japanese they are, else as listed.
function DiskName(image) {
  if (typeof image.name_text === 'string') return image.name_text;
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
  html.lang = D88_WORDS.language;
  document.title = T('d88cut: the blocks of a D88 disk image');
  const words = StaticWords();
  for (const element of document.querySelectorAll('[data-words]')) {
    element.textContent = words[element.getAttribute('data-words')];
  }
  DrawFileLine();
  if (state.listing) {
    FillDiskChoice(true);
    DrawSituation();
    DrawReport();
    DrawMap();
  }
  DrawBlocksLine();
  DrawDryRun();
  DrawUnsaved();
  DrawPutLine();
  DrawPutWhy();
  DrawForceLine();
}

function Clear() {
  state.listing = null;
  state.cutFiles = {};
  for (const name of Object.keys(state.cutUrls)) URL.revokeObjectURL(state.cutUrls[name]);
  state.cutUrls = {};
  $('#plan tbody').textContent = '';
  $('#notes').textContent = '';
  $('#map').textContent = '';
  $('#legend').textContent = '';
  HideDetails();
  Situation(null);
  for (const id of ['#report', '#map-section', '#put-section']) $(id).hidden = true;
}

// The edited blocks and what the dry run said of them, all forgotten.
function ForgetEdits() {
  state.edits = [];
  state.shownNames = new Map();
  state.refusedEntries = [];
  state.dryRun = null;
  state.changed = new Set();
  $('#put').disabled = true;
  DrawBlocksLine();
  DrawDryRun();
  DrawPutWhy();
}

// The file goes to the worker as it is, unread: the worker reads it into
// the bytes the programs read and says how far it got. Ends with the
// worker's answer.
async function SendWithProgress(file) {
  const progress = $('#progress');
  $('#loading').hidden = false;
  // Of no value until the worker says how far it got: a file it reads whole
  // says nothing until it is read.
  progress.removeAttribute('value');
  try {
    return await Call({type: 'image', file}, [], (at) => {
      progress.value = file.size ? (100 * at) / file.size : 100;
    });
  } finally {
    $('#loading').hidden = true;
  }
}

function DrawFileLine() {
  const line = $('#file-line');
  const said = state.fileLine;
  if (!said) {
    line.textContent = '';
  } else if (said.kind === 'disks') {
    line.textContent = said.count === 1 ?
        T('{name}: {size}, one disk', {name: said.name, size: Bytes(said.size)}) :
        T('{name}: {size}, {count} disks',
          {name: said.name, size: Bytes(said.size), count: said.count});
  } else if (said.kind === 'size') {
    line.textContent = T('{name}: {size}', {name: said.name, size: Bytes(said.size)});
  } else if (said.kind === 'too-large') {
    line.textContent = T(
        'This file is {size}: over {largest} GiB, more than the reader can address. It was not loaded.',
        {size: Bytes(said.size), largest: said.largest / 2 ** 30});
  } else if (said.kind === 'dropped') {
    line.textContent =
        T('{count} files were dropped ({names}): open one disk at a time.',
          {count: said.names.length, names: Names(said.names)});
  } else if (said.kind === 'error') {
    line.textContent = T('{name} could not be read: {why}', {name: said.name, why: said.why});
  }
}

// The page's disk has changes not saved: opening another file, or leaving,
// asks first.
function MayLoseChanges(file) {
  return !state.unsaved ||
      window.confirm(T('Open {name} and lose the changes to {disk} not yet saved ({blocks} put)?', {
        name: file.name,
        disk: state.fileName,
        blocks: Names(state.blocksPut)
      }));
}

async function OpenFile(file, asked) {
  if (!asked && !MayLoseChanges(file)) return;
  Clear();
  ForgetEdits();
  ForgetDownloads();
  SetUnsaved(false);
  state.blocksPut = [];
  state.putLine = null;
  DrawPutLine();
  $('#disk-choice').hidden = true;
  $('#messages').textContent = '';
  // The line names the file only once it has been read.
  state.fileLine = null;
  DrawFileLine();
  state.file = file;
  state.fileName = file.name;
  const largest = await largestFile;
  if (largest !== null && file.size > largest) {
    state.fileLine = {kind: 'too-large', size: file.size, largest};
    DrawFileLine();
    return;
  }
  Busy(1);
  try {
    const sent = await SendWithProgress(file);
    if (sent.type === 'fault') {
      Failed(sent.text);
      return;
    }
    if (sent.error) {
      state.fileLine = {kind: 'error', name: file.name, why: sent.error};
      DrawFileLine();
      return;
    }
    // The file keeps its name inside the worker, so that the programs'
    // messages name it as the user knows it.
    state.runName = file.name;
    state.index = 0;
    state.size = file.size;
    await ShowDisk(true);
  } finally {
    Busy(-1);
  }
}

function List(imageArgs) {
  return Run({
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

// Not a disk image by its notes: nothing else about it is shown.
function NotADisk(listing) {
  return !(listing.images || []).length ||
      (listing.notes_data ||
       []).some((note) => note.kind === 'not_a_disk' || note.kind === 'too_short_for_header');
}

async function ShowDisk(first) {
  // The listing and the cut are asked for at once, and the page clears what
  // it shows while the worker runs them; the new disk is drawn in one go
  // once both are in: a frame drawn in between would keep the cut's answer
  // waiting. The map's markup is made of the listing while the cut runs.
  // The cut is used only where the listing says there is a disk to cut.
  const listingAsked = List(ImageArgs());
  const cutAsked = Run({
    imageName: state.runName,
    readOnly: true,
    // The blocks are written in a folder of their own: the user's file
    // may bear a block's name.
    cwd: '/cut',
    args: ['d88cut', String(state.index), '/run/' + state.runName],
    collect: true,
  });
  Clear();
  // The chosen disk alone; a file that holds none is listed whole, for
  // the notes that say what it is.
  let listed = await listingAsked;
  let listing = ListingOf(listed);
  if (listing && listing.error && state.index === 0) {
    listed = await List([]);
    listing = ListingOf(listed);
  }
  const cutting = listing && !listing.error && !NotADisk(listing);
  const cells = cutting ? MapCells(listing) : null;
  const cut = cutting ? await cutAsked : null;
  if (listed.type === 'fault') {
    Failed(listed.text);
    return;
  }
  const results = [{result: listed, streams: listing ? ['err'] : ['out', 'err']}];
  state.listing = listing;
  if (!listing || listing.error) {
    state.fileLine = {
      kind: 'error',
      name: state.fileName,
      why: listing ? listing.error : T('its listing could not be read')
    };
    state.listing = null;
    DrawFileLine();
    ShowMessages(results);
    return;
  }
  if (first) FillDiskChoice(false);
  DrawSituation();
  if (!cut) {
    ShowMessages(results);
    // What else the listing notes of the file, as its text report says it.
    $('#messages').append(Make(
        'span', {}, (listing.notes || []).map((note) => T('note: {text}', {text: note}) + '\n').join('')));
    return;
  }
  results.push({result: cut, streams: ['out', 'err']});
  if (cut.type === 'run') state.cutFiles = cut.files;
  ShowMessages(results);
  DrawReport();
  DrawMap(cells);
  $('#put-section').hidden = false;
  DrawForceLine();
  if (state.edits.length) await DryRun();
}

// Drawn afresh for a new file, or kept as the user has it (a choice whose
// run has not started yet) when drawn again in another language.
function FillDiskChoice(keep) {
  const images = state.listing.images || [];
  state.fileLine = NotADisk(state.listing) ?
      {kind: 'size', name: state.fileName, size: state.size} :
      {kind: 'disks', name: state.fileName, size: state.size, count: images.length};
  DrawFileLine();
  const select = $('#image-index');
  const shown = select.value;
  select.textContent = '';
  for (const image of images) {
    select.append(
        Make('option', {value: String(image.index)}, T('{index}: {name} ({media}, {size})', {
               index: image.index,
               name: DiskName(image),
               media: MediaWords(image.media),
               size: Bytes(image.disk_size)
             })));
  }
  select.value = keep && shown !== '' ? shown : String(state.index);
  $('#disk-choice').hidden = images.length < 2 || NotADisk(state.listing);
}

// Names in a sentence: "A, B" in English, 「A、B」 in Japanese.
function Names(names) {
  return names.join(D88_WORDS.language === 'ja' ? '、' : ', ');
}

// Between two sentences: a space in English, none after a Japanese full stop.
function Gap() {
  return D88_WORDS.language === 'ja' ? '' : ' ';
}

function MediaWords(media) {
  const kinds = {0x00: '2D', 0x10: '2DD', 0x20: '2HD', 0x30: '1D', 0x40: '1DD'};
  return kinds[media] || T('disk type {media}', {media: Hex(media)});
}

// The sentence above the report for what a user meets: a file that is no
// disk, a disk where nothing can be cut, a damaged one.
function DrawSituation() {
  const listing = state.listing;
  if (state.situation && state.situation.kind === 'fault') return;
  // Of a file that is no disk, what it is and what to do; what its bytes
  // would mean as a header, the listing says in the details.
  if (NotADisk(listing)) {
    Situation(
        'not-a-disk',
        T('{name} is not a D88 disk image.', {name: state.fileName}) + Gap() +
            T('Choose a .d88 file instead.'));
    return;
  }
  const cuts = (listing.plan || {}).cuts || [];
  const wanting = cuts.filter((cut) => cut.state !== 'whole');
  if (!wanting.length) {
    Situation(
        'good',
        cuts.length === 1 ? T('Its one block can be cut.') :
                            T('All {count} blocks can be cut.', {count: cuts.length}));
    return;
  }
  if (wanting.length === cuts.length && cuts.every((cut) => cut.state === 'none')) {
    // A disk of other sectors need not be damaged: it is not what the blocks are read from.
    const otherSizes = cuts.some(
        (cut) => (cut.notes_data || []).some((note) => note.kind === 'other_size_code'));
    Situation(
        'nothing-cut',
        T('Nothing on this disk can be cut: {why}.', {why: NothingWhy(listing)}) +
            (otherSizes ?
                 Gap() +
                     T('The disk need not be damaged: this page cuts only disks of {plan}-byte sectors.',
                       {plan: listing.plan.sector_size}) :
                 ''));
    return;
  }
  const blocks = Names(wanting.map((cut) => cut.name));
  Situation(
      'damaged',
      wanting.length === 1 ?
          T('This disk is damaged: {blocks} is short or missing; the table says why.', {blocks}) :
          T('This disk is damaged: {blocks} are short or missing; the table says why.', {blocks}));
}

// Why no block gets a sector: the sizes of the disk's sectors where they
// are not the blocks', the tracks that are missing, or the blocks' reasons.
function NothingWhy(listing) {
  const plan = listing.plan;
  const sizes = new Set();
  const missing = new Set();
  for (const cut of plan.cuts) {
    for (const note of cut.notes_data || [])
      if (note.kind === 'other_size_code') sizes.add(128 << note.size_code);
    if (cut.reason_data && cut.reason_data.kind === 'track_absent')
      missing.add(cut.reason_data.track);
  }
  const why = [];
  if (sizes.size) {
    why.push(
        T('its sectors hold {sizes}, where the blocks are made of {plan}-byte sectors',
          {sizes: [...sizes].map(Bytes).join(', '), plan: plan.sector_size}));
  }
  if (missing.size) why.push(T('tracks {tracks} are missing', {tracks: [...missing].join(', ')}));
  if (!why.length) {
    const reasons = new Set(plan.cuts.map((cut) => ReasonWords(cut.reason_data, cut.reason)));
    why.push(...reasons);
  }
  return why.join('; ');
}

const kStateWords = () => ({whole: T('whole'), short: T('short'), none: T('none')});

function DrawReport() {
  const listing = state.listing;
  if (!listing || NotADisk(listing)) return;
  $('#report').hidden = false;
  const notes = $('#notes');
  notes.textContent = '';
  (listing.notes_data || []).forEach((note, i) => {
    notes.append(Make('li', {}, NoteWords(note, (listing.notes || [])[i])));
  });
  const body = $('#plan tbody');
  body.textContent = '';
  const plan = listing.plan;
  if (!plan) return;
  const heads = StaticWords();
  const said = kStateWords();
  for (const cut of plan.cuts) {
    const row = Make('tr', {
      'data-cut': cut.name,
      'data-state': cut.state,
      'data-sectors': String(cut.sectors),
      'data-of': String(cut.of)
    });
    row.append(
        Make('th', {scope: 'row', 'data-label': heads.block}, cut.name),
        Make('td', {'data-label': heads.state}, said[cut.state] || cut.state),
        Make('td', {'data-label': heads.sectors}, cut.sectors + '/' + cut.of),
        Make(
            'td', {'data-label': heads.from},
            T('track {track}, sector {sector}',
              {track: cut.track, sector: SectorWords(cut.from)})));
    const why = Make(
        'td', {'data-label': heads['why-short-or-missing']},
        cut.reason_data ? ReasonWords(cut.reason_data, cut.reason) : '');
    (cut.notes_data || []).forEach((note, i) => {
      why.append(Make('div', {class: 'cut-note'}, NoteWords(note, (cut.notes || [])[i])));
    });
    row.append(why);
    const fileCell = Make('td', {'data-label': heads.file});
    const bytes = state.cutFiles[cut.name];
    if (bytes) {
      // The link's own address is made when it is first reached (see
      // Wire): each costs the browser a round trip.
      fileCell.append(Make(
          'a',
          {'data-download': cut.name, download: cut.name, href: state.cutUrls[cut.name] || '#'},
          cut.name + ' (' + Bytes(bytes.length) + ')'));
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
      Make('a', {href: Download('zip', zip), download: Stem(state.fileName) + '-blocks.zip'});
  document.body.append(link);
  link.click();
  link.remove();
}

// The image's tracks by cylinder, its two sides side by side: rows of
// [cylinder, side 0's track or null, side 1's track or null].
function Cylinders(image) {
  const rows = new Map();
  for (const track of image.tracks) {
    const cylinder = track.track >> 1;
    if (!rows.has(cylinder)) rows.set(cylinder, [cylinder, null, null]);
    rows.get(cylinder)[1 + (track.track & 1)] = track;
  }
  return [...rows.values()].sort((a, b) => a[0] - b[0]);
}

function ShownImage(listing = state.listing) {
  return listing && (listing.images || []).find((candidate) => candidate.index === state.index);
}

// The map's cells of the disk shown, as markup, with what they were made
// of: made while the cut runs, so that only the drawing is left once its
// answer is in. Null where there is no map to draw.
function MapCells(listing) {
  const image = ShownImage(listing);
  if (!image || !image.tracks || NotADisk(listing)) return null;
  // Each record is drawn as d88list --map draws it: the character and the
  // block that takes bytes from it are the listing's. page.css colours a
  // block by its place in the plan (data-block), a record no block takes by
  // the kind of its mark (data-kind), as the listing names them.
  const plan = listing.plan || {};
  const blockOf = new Map((plan.cuts || []).map((cut, index) => [cut.name, String(index)]));
  const kindOf = new Map((plan.marks || []).map((mark) => [mark.mark, mark.kind]));
  const stops = BlockStops(image, plan);
  // Every side is as wide as the longest track, so that a side missing or
  // shorter leaves the other where it stands.
  const rows = Cylinders(image);
  const longest = Math.max(1, ...image.tracks.map((track) => (track.records || []).length));
  const sideWords = [T('side 0'), T('side 1')].map(Escape);
  // One pass of markup for all the records: one element each, the first
  // the one the Tab key reaches. A cell is a span in the role of a button:
  // the browser makes and takes away a thousand spans in two thirds of the
  // time it takes for buttons, and only the one cell the Tab key reaches
  // needs to be focusable (see Rove). The sides are named once above them; on
  // a narrow screen, where they stand one under the other, on each line.
  const parts = [
    '<div class="cylinder map-head" aria-hidden="true"><span class="cylinder-label"></span>' +
    sideWords.map((words) => '<div class="side"><span class="track-label"></span>' + words + '</div>')
        .join('') +
    '</div>'
  ];
  let first = true;
  const shown = new Map();  // a record's character as markup
  for (const [cylinder, ...sides] of rows) {
    parts.push(
        '<div class="cylinder"><span class="cylinder-label" aria-hidden="true">' + cylinder +
        '</span>');
    for (const [side, track] of sides.entries()) {
      parts.push(
          '<span class="side-label" aria-hidden="true">' + sideWords[side] + '</span>' +
          '<div class="side" data-side="' + side + '"><span class="track-label" aria-hidden="true">' +
          (2 * cylinder + side) + '</span>');
      if (!track || !(track.records || []).length) {
        parts.push(
            '<span class="no-track">' +
            Escape(track ? T('no sectors') : T('no track')) + '</span>');
      }
      if (track) {
        // A label's words once per block of the track, cut where each
        // cell's record number goes.
        const labels = new Map();
        const labelOf = (block) => {
          if (!labels.has(block)) {
            const words = Escape(
                block ? T('track {track}, record {record}: {block}', {track: track.track, block}) :
                        T('track {track}, record {record}', {track: track.track}));
            const at = words.indexOf('{record}');
            labels.set(block, at < 0 ? [words] : [words.slice(0, at), words.slice(at + 8)]);
          }
          return labels.get(block);
        };
        (track.records || []).forEach((record, index) => {
          let marks = '';
          if (record.cut) {
            marks = ' data-cut="' + Escape(record.cut) + '" data-block="' +
                blockOf.get(record.cut) + '"' + (record.suspect ? ' data-suspect=""' : '') +
                (record.data_size !== plan.sector_size ? ' data-other-size=""' : '');
          } else if (kindOf.has(record.map)) {
            marks = ' data-kind="' + kindOf.get(record.map) + '"';
          }
          if (state.changed.size && state.changed.has(record.data_offset)) marks += ' data-change=""';
          if (stops.size && stops.has(track.track + ':' + index)) marks += ' data-stop=""';
          const label = labelOf(record.cut);
          if (!shown.has(record.map)) shown.set(record.map, Escape(record.map));
          parts.push(
              '<span class="cell" role="button"' + (first ? ' tabindex="0"' : '') +
              ' data-track="' + track.track + '" data-index="' + index + '"' + marks +
              ' aria-label="' + (label.length > 1 ? label[0] + (index + 1) + label[1] : label[0]) +
              '">' + shown.get(record.map) + '</span>');
          first = false;
        });
      }
      parts.push('</div>');
    }
    parts.push('</div>');
  }
  return {
    listing,
    language: D88_WORDS.language,
    blockOf,
    stops,
    longest,
    html: parts.join('')
  };
}

// One item of the map's legend: a swatch marked as the cells it stands for
// are, and its words.
function LegendItem(marks, mark, words) {
  const item = Make('span');
  item.append(Make('span', {class: 'swatch', ...marks, 'aria-hidden': 'true'}, mark), ' ' + words);
  return item;
}

// `made` is what MapCells made of the listing shown; cells made in another
// language (the user chose one while the cut ran) are made again.
function DrawMap(made) {
  const listing = state.listing;
  const map = $('#map');
  // Drawn again for the same disk (in another language, with the changes a
  // put would make), the map keeps the cell the Tab key reaches, and the
  // focus if it was there.
  const drawn = state.mapDrawn;
  const same = drawn && drawn.listing === listing && drawn.index === state.index;
  const stop = same && map.querySelector('.cell[tabindex]');
  const place =
      stop && '[data-track="' + stop.dataset.track + '"][data-index="' + stop.dataset.index + '"]';
  const focused = place && map.contains(document.activeElement);
  state.mapDrawn = null;
  map.textContent = '';
  HideDetails();
  if (!made || made.listing !== listing || made.language !== D88_WORDS.language) {
    made = MapCells(listing);
  }
  if (!made) return;
  $('#map-section').hidden = false;
  const plan = listing.plan || {};
  const blockOf = made.blockOf;
  state.stops = made.stops;
  const legend = $('#legend');
  legend.textContent = '';
  for (const cut of plan.cuts || [])
    legend.append(LegendItem({'data-block': blockOf.get(cut.name)}, cut.letter, cut.name));
  for (const mark of plan.marks || [])
    legend.append(LegendItem({'data-kind': mark.kind}, mark.mark, MarkWords(mark, plan)));
  if (state.changed.size)
    legend.append(LegendItem({'data-change': ''}, undefined, T('the put would change it')));
  if (state.stops.size)
    legend.append(LegendItem({'data-stop': ''}, undefined, T('where a block stops short')));
  map.style.setProperty('--records', String(made.longest));
  map.innerHTML = made.html;
  state.mapDrawn = {listing, index: state.index};
  const kept = place && map.querySelector('.cell' + place);
  if (kept) Rove(kept, focused);
}

// The record where each short or missing block stops, by "track:index":
// the sector its reason names, else the block's last record, else the
// record of the track its reason names. A track that is not there has no
// record to mark; its place says so.
function BlockStops(image, plan) {
  const stops = new Map();
  if ((plan.cuts || []).every((cut) => cut.state === 'whole' || !cut.reason_data)) return stops;
  const places = [];
  for (const track of image.tracks)
    (track.records || []).forEach((record, index) => places.push({track, record, index}));
  for (const cut of plan.cuts || []) {
    const why = cut.reason_data;
    if (cut.state === 'whole' || !why) continue;
    const sector = why.sector && why.sector.join('/');
    let stop = sector && places.find(
        (place) => place.track.track >= cut.track && place.record.cut === cut.name &&
            [place.record.c, place.record.h, place.record.r, place.record.n].join('/') === sector);
    if (!stop) stop = places.filter((place) => place.record.cut === cut.name).pop();
    if (!stop && why.track !== undefined) {
      stop = places.filter((place) => place.track.track === why.track)[why.record ? why.record - 1 : 0];
    }
    if (stop) stops.set(stop.track.track + ':' + stop.index, cut);
  }
  return stops;
}

// The legend's words for a mark.
function MarkWords(mark, plan) {
  if (mark.kind === 'suspect') return T('deleted mark or error status');
  if (mark.kind === 'other_size') return T('not {bytes}', {bytes: Bytes(plan.sector_size)});
  if (mark.kind === 'other') return T('in no block');
  return mark.words;
}

function RecordOf(cell) {
  const image = ShownImage();
  const track = image.tracks.find((t) => t.track === Number(cell.dataset.track));
  return track.records[Number(cell.dataset.index)];
}

function DetailsOf(cell) {
  const record = RecordOf(cell);
  const lines = [
    T('Track {track}, record {record}: sector {sector}', {
      track: cell.dataset.track,
      record: Number(cell.dataset.index) + 1,
      sector: SectorWords([record.c, record.h, record.r, record.n])
    }),
    T('{bytes} at {offset} in the file',
      {bytes: Bytes(record.data_size), offset: Hex(record.data_offset, 1)}),
  ];
  const plan = state.listing.plan || {};
  const stop = state.stops.get(cell.dataset.track + ':' + cell.dataset.index);
  if (record.cut) {
    lines.push(T('In {block}', {block: record.cut}));
    // A block takes a short record's bytes and goes no further.
    if (plan.sector_size && record.data_size < plan.sector_size && !stop) {
      lines.push(
          T('Shorter than {bytes}: {block} stops here',
            {bytes: Bytes(plan.sector_size), block: record.cut}));
    }
  } else {
    const mark = (plan.marks || []).find((m) => m.mark === record.map);
    lines.push(mark ? MarkWords(mark, plan) : T('in no block'));
  }
  if (stop) {
    lines.push(T('{block} stops here: {why}',
                 {block: stop.name, why: ReasonWords(stop.reason_data, stop.reason)}));
  }
  if (record.deleted) lines.push(T('Deleted mark ({byte})', {byte: Hex(record.deleted)}));
  if (record.status)
    lines.push(T('Read with an error (status {byte})', {byte: Hex(record.status)}));
  const densities = {0x00: T('Double density'), 0x40: T('Single density')};
  lines.push(densities[record.density] || T('Density {byte}', {byte: Hex(record.density)}));
  if (state.changed.has(record.data_offset)) lines.push(T('The put would change it'));
  return lines;
}

function HideDetails() {
  const box = $('#cell-details');
  box.hidden = true;
  box.textContent = '';
  Unselect();
}

// The cell whose details are shown is marked, and its row too, which the
// style raises above the rows next to it: each row is painted on its own.
function Unselect() {
  for (const old of document.querySelectorAll('#map .selected')) old.classList.remove('selected');
}

// The details of a cell to the right of its side, level with it, where
// there is room; else above it, or below it where the window has no room
// above: never over the cells the arrow keys go to next, and within the
// window.
function ShowDetails(cell) {
  if (!cell) return;
  Unselect();
  cell.classList.add('selected');
  cell.closest('.cylinder').classList.add('selected');
  const box = $('#cell-details');
  box.textContent = '';
  for (const line of DetailsOf(cell)) box.append(Make('div', {}, line));
  box.hidden = false;
  const section = $('#map-section').getBoundingClientRect();
  const at = cell.getBoundingClientRect();
  const sideRight = cell.closest('.side').getBoundingClientRect().right;
  const width = box.offsetWidth;
  const height = box.offsetHeight;
  const windowWidth = document.documentElement.clientWidth;
  let left = sideRight + 8;
  let top = Math.max(0, Math.min(at.top, window.innerHeight - height - 4));
  if (left + width > windowWidth) {
    left = Math.max(0, Math.min(at.left, windowWidth - width - 4));
    top = at.top - 4 - height >= 0 ? at.top - 4 - height : at.bottom + 4;
  }
  box.style.left = left - section.left + 'px';
  box.style.top = top - section.top + 'px';
}

// Arrow keys: Right and Left the next and previous record of the track,
// Up and Down the same place on the same side of the cylinder before or
// after (the record nearest it where that track holds fewer).
function MoveInMap(event) {
  const cell = event.target.closest('.cell');
  if (!cell) return;
  const moves = {
    ArrowRight: [0, 1],
    ArrowLeft: [0, -1],
    ArrowUp: [-2, 0],
    ArrowDown: [2, 0],
    Home: [0, -1e9],
    End: [0, 1e9]
  };
  if (event.key === 'Escape') {
    HideDetails();
    return;
  }
  // Pressed as a button is: its details again, after Escape took them away;
  // Space does not scroll the page.
  if (event.key === 'Enter' || event.key === ' ') {
    event.preventDefault();
    ShowDetails(cell);
    return;
  }
  const move = moves[event.key];
  if (!move) return;
  event.preventDefault();
  const image = ShownImage();
  const slots = image.tracks.map((t) => t.track);
  let track = Number(cell.dataset.track);
  let index = Number(cell.dataset.index) + move[1];
  if (move[0]) {
    const side = slots.filter((slot) => (slot & 1) === (track & 1));
    const next = side[side.indexOf(track) + Math.sign(move[0])];
    if (next === undefined) return;
    track = next;
  }
  const records = image.tracks.find((t) => t.track === track).records || [];
  if (!records.length) return;
  index = Math.max(0, Math.min(records.length - 1, index));
  const target = $('#map .cell[data-track="' + track + '"][data-index="' + index + '"]');
  if (target) Rove(target);
}

// The map is one stop of the Tab key: the cell last moved to or clicked,
// focused unless `focus` is false.
function Rove(cell, focus = true) {
  for (const old of document.querySelectorAll('#map .cell[tabindex]')) {
    if (old !== cell) old.removeAttribute('tabindex');
  }
  cell.tabIndex = 0;
  if (focus) cell.focus();
}

function Basename(path) {
  return path.slice(path.lastIndexOf('/') + 1);
}

// A block file is known by its name whatever its extension or case
// ("MUS02.bin", "mus02"); a name that is no block's is kept as it is, and
// d88put says so.
function BlockFor(name) {
  const names = BlockNames();
  if (names.includes(name)) return name;
  const stem = name.replace(/\..*$/, '').toUpperCase();
  const found = names.filter((block) => block === stem);
  return found.length === 1 ? found[0] : name;
}

// The most bytes any block of the disk takes: an entry of a zip that holds
// more is never put, so it is not unpacked past that.
function LargestBlock() {
  const plan = state.listing.plan;
  return Math.max(0, ...plan.cuts.map((cut) => cut.of * plan.sector_size));
}

// The block files a zip holds, each unpacked to at most `limit` bytes: an
// entry that says it holds more is refused before it is unpacked; an entry
// with no file name is named, the files named as no block are left out
// with a word; two entries of one name are both refused, since either could
// be the edit meant. The zip is handed to the unpacker a
// small piece at a time, so that an entry which turns out to hold more
// than it says is caught after a few MiB of it: the unpacker cannot stop
// one entry alone, so the zip is then used not at all.
const kZipPiece = 4096;

function Unzip(zipName, bytes, limit) {
  const taken = new Map();  // entry name -> its file name, of the entries to unpack
  const refused = [];
  const seen = new Map();   // file name -> how many entries have it
  const others = [];        // entries named as no block is
  const blocks = BlockNames();
  // The zip's own list of its entries, nothing unpacked: a broken zip
  // stops here.
  fflate.unzipSync(bytes, {
    filter(entry) {
      const name = Basename(entry.name);
      if (entry.name.endsWith('/')) return false;
      if (name === '' || name === '.' || name === '..') {
        refused.push(
            T('{zip}: the entry "{entry}" has no file name; it was left out.',
              {zip: zipName, entry: entry.name}));
      } else if (entry.originalSize > limit) {
        refused.push(
            T('{zip}: {entry} holds {size}, more than any block ({limit}); it was not unpacked.', {
              zip: zipName,
              entry: entry.name,
              size: Bytes(entry.originalSize),
              limit: Bytes(limit)
            }));
      } else if (!blocks.includes(BlockFor(name))) {
        others.push(entry.name);
      } else {
        seen.set(name, (seen.get(name) || 0) + 1);
        taken.set(entry.name, name);
      }
      return false;
    }
  });
  if (others.length > 0) {
    const shown = others.slice(0, 3).join(', ') + (others.length > 3 ? ', …' : '');
    refused.push(T('{zip}: {count} files that are no block were left out: {names}.',
                   {zip: zipName, count: others.length, names: shown}));
  }
  for (const [entryName, name] of taken) {
    if (seen.get(name) > 1) taken.delete(entryName);
  }
  for (const [name, count] of seen) {
    if (count > 1) {
      refused.push(T('{zip} holds {count} files named {name}; none of them was used.',
                     {zip: zipName, count, name}));
    }
  }
  const files = [];
  let liar = null;
  const unzip = new fflate.Unzip((entry) => {
    if (!taken.has(entry.name) || liar) return;
    const name = taken.get(entry.name);
    taken.delete(entry.name);
    const parts = [];
    let length = 0;
    entry.ondata = (error, data, final) => {
      if (error) throw error;
      if (liar) return;
      length += data.length;
      if (length > limit) {
        liar = entry.name;
        return;
      }
      parts.push(data);
      if (final) {
        const whole = new Uint8Array(length);
        let at = 0;
        for (const part of parts) {
          whole.set(part, at);
          at += part.length;
        }
        files.push({name, shown: zipName + ': ' + entry.name, bytes: whole});
      }
    };
    entry.start();
  });
  unzip.register(fflate.UnzipInflate);
  for (let at = 0; at < bytes.length && !liar; at += kZipPiece) {
    const end = Math.min(at + kZipPiece, bytes.length);
    unzip.push(bytes.subarray(at, end), end === bytes.length);
  }
  if (liar) {
    refused.push(
        T('{zip}: {entry} holds more than its size says, more than any block ({limit}); nothing of {zip} was used.',
          {zip: zipName, entry: liar, limit: Bytes(limit)}));
    return {files: [], refused};
  }
  return {files, refused};
}

// The edited blocks: the files as chosen, a zip as the files it holds.
// d88put says which of them it takes.
async function ChooseBlocks(files) {
  // What was chosen before is gone, whether or not these can be read.
  ForgetEdits();
  state.putLine = null;
  DrawPutLine();
  const chosen = [];
  const limit = LargestBlock();
  for (const file of files) {
    if (/\.zip$/i.test(file.name)) {
      const {files: inside, refused} =
          Unzip(file.name, new Uint8Array(await file.arrayBuffer()), limit);
      chosen.push(...inside);
      state.refusedEntries.push(...refused);
    } else {
      chosen.push(
          {name: file.name, shown: file.name, bytes: new Uint8Array(await file.arrayBuffer())});
    }
  }
  // Each in a folder of its own, so that two files of one name both reach
  // d88put, which says what it makes of them; no folder bears the name of
  // the user's file, which lies beside them.
  const folder = (count) => count === 1 ? 'edits' : 'edits-' + count;
  const seen = new Map();
  state.edits = chosen.map((edit) => {
    const block = BlockFor(edit.name);
    let count = seen.get(block) || 0;
    do {
      ++count;
    } while (folder(count) === state.runName);
    seen.set(block, count);
    const path = folder(count) + '/' + block;
    state.shownNames.set(path, edit.shown);
    return {name: path, bytes: edit.bytes, shown: edit.shown};
  });
  DrawBlocksLine();
  // Nothing to put: what was said of the blocks chosen before is gone.
  if (!state.edits.length) $('#messages').textContent = '';
  await DryRun();
}

function DrawBlocksLine() {
  const line = $('#blocks-line');
  const shown = state.edits.map((edit) => edit.shown);
  line.textContent = shown.length ? Names(shown) : T('No blocks chosen.');
  const problems = $('#put-problems');
  problems.textContent = '';
  for (const text of state.refusedEntries) problems.append(Make('li', {}, text));
  // Each thing is said once: what a file's row says, and the write
  // protection the line beside the box says, are not listed again.
  if (state.dryRun) {
    const named = new Set((state.dryRun.files || []).map((file) => file.path));
    for (const edit of state.edits) named.add(edit.name);
    const image = ShownImage();
    for (const problem of state.dryRun.problems || []) {
      const about = problem.file || problem.path || problem.name;
      if (about && named.has(about)) continue;
      if (problem.kind === 'write_protected' && image && image.write_protect) continue;
      problems.append(Make('li', {'data-kind': problem.kind}, ProblemWords(problem, ShownName)));
    }
  }
}

function ShownName(path) {
  if (path === undefined || path === null) return '';
  return state.shownNames.get(path) || Basename(String(path));
}

function DrawForceLine() {
  const image = ShownImage();
  const label = $('#force').closest('label');
  const note = $('#force-line') || Make('span', {id: 'force-line'});
  if (!note.parentNode) label.after(note);
  note.textContent = image && image.write_protect ?
      T('This disk is write-protected: tick the box to put the blocks into it all the same.') :
      '';
}

function PutArgs(dryRun) {
  return [
    'd88put', '--json', ...(dryRun ? ['--dry-run'] : []),
    ...($('#force').checked ? ['--force'] : []), ...ImageArgs(), '--', state.runName,
    ...state.edits.map((edit) => edit.name)
  ];
}

function DocumentOf(result) {
  if (result.type !== 'run') return null;
  try {
    return JSON.parse(OutputText(result, 'out'));
  } catch (e) {
    return null;
  }
}

async function DryRun() {
  state.dryRun = null;
  state.changed = new Set();
  $('#put').disabled = true;
  if (!state.edits.length) {
    DrawBlocksLine();
    DrawDryRun();
    DrawPutWhy();
    return;
  }
  Busy(1);
  try {
    const result = await Run({imageName: state.runName, files: state.edits, args: PutArgs(true)});
    ShowMessages([{result, streams: ['err']}]);
    if (result.type === 'fault') {
      Failed(result.text);
      return;
    }
    state.dryRun = DocumentOf(result);
    const files = (state.dryRun && state.dryRun.files) || [];
    for (const file of files)
      for (const sector of file.changed_sectors || []) state.changed.add(sector.offset);
    // Put is on only when the run would go ahead and change something.
    $('#put').disabled =
        !(state.dryRun && state.dryRun.outcome === 'dry_run' &&
          files.some((file) => file.action === 'put' && file.changed_bytes > 0));
    DrawBlocksLine();
    DrawDryRun();
    DrawPutWhy();
    DrawMap();
  } finally {
    Busy(-1);
  }
}

function DrawDryRun() {
  const table = $('#dry-run');
  const body = table.querySelector('tbody');
  body.textContent = '';
  const doc = state.dryRun;
  table.hidden = !doc;
  if (!doc) return;
  const heads = StaticWords();
  const listed = new Map((doc.files || []).map((file) => [file.path, file]));
  for (const edit of state.edits) {
    const file = listed.get(edit.name);
    let action = 'refused';
    let words = '';
    let sectors = '';
    if (file) {
      action = file.action;
      if (file.action === 'put' && file.changed_bytes > 0) {
        const count = file.changed_sectors.length;
        words = count === 1 ?
            T('put: {bytes} changed in one sector', {bytes: Bytes(file.changed_bytes)}) :
            T('put: {bytes} changed in {count} of its sectors',
              {bytes: Bytes(file.changed_bytes), count});
        sectors = ChangedSectors(file.changed_sectors);
      } else if (file.action === 'put' || file.action === 'unchanged') {
        action = 'unchanged';
        words = T('unchanged: the disk holds it already');
      } else if (file.action === 'skipped') {
        words = T('left out: all zeros, and its block has no place on this disk');
      } else {
        const problem =
            (doc.problems || []).find((p) => p.file === edit.name || p.path === edit.name);
        words =
            T('refused: {why}', {why: problem ? ProblemWords(problem, ShownName) : file.reason});
      }
    } else {
      const problem =
          (doc.problems ||
           []).find((p) => [p.file, p.path, p.name, p.other_path].includes(edit.name));
      words = problem ? T('refused: {why}', {why: ProblemWords(problem, ShownName)}) :
                        T('not put: the put stops at what is said above');
    }
    const block = file                             ? file.name :
        BlockNames().includes(Basename(edit.name)) ? Basename(edit.name) :
                                                     '';
    const row = Make('tr', {
      'data-cut': block || Basename(edit.name),
      'data-action': action,
      'data-bytes': String(file && action === 'put' ? file.changed_bytes : 0)
    });
    row.append(
        Make('th', {scope: 'row', 'data-label': heads.block}, block || '—'),
        Make('td', {'data-label': heads.file}, edit.shown),
        Make('td', {'data-label': heads['what-happens']}, words),
        Make('td', {'data-label': heads['sectors-changed']}));
    if (sectors) row.lastChild.append(...sectors);
    body.append(row);
  }
}

// The sectors a put changes, said by track ("63 sectors on tracks 0–3"),
// each of them behind a disclosure.
function ChangedSectors(changed) {
  const each = (s) => T('track {track}, sector {sector}', {track: s.track, sector: SectorWords(s.sector)});
  if (changed.length === 1) return [each(changed[0])];
  const tracks = [...new Set(changed.map((s) => s.track))].sort((a, b) => a - b);
  const runs = [];
  for (const track of tracks) {
    const last = runs[runs.length - 1];
    if (last && last[1] === track - 1) last[1] = track;
    else runs.push([track, track]);
  }
  const spans = runs.map(([first, last]) => first === last ? String(first) : first + '–' + last);
  const summary = tracks.length === 1 ?
      T('{count} sectors on track {track}', {count: changed.length, track: tracks[0]}) :
      T('{count} sectors on tracks {tracks}', {count: changed.length, tracks: Names(spans)});
  const list = Make('details');
  list.append(
      Make('summary', {}, summary),
      Make('p', {}, changed.map(each).join(D88_WORDS.language === 'ja' ? '、' : '; ')));
  return [list];
}

function SetUnsaved(unsaved) {
  state.unsaved = unsaved;
  if (unsaved) {
    html.setAttribute('data-unsaved', '');
  } else {
    html.removeAttribute('data-unsaved');
  }
  DrawUnsaved();
}

function DrawUnsaved() {
  const box = $('#unsaved');
  box.hidden = !state.imageUrl;
  // The same download beside Put, where the user is when the put is done.
  $('#download-put').hidden = !state.imageUrl;
  if (!state.imageUrl) return;
  for (const link of [$('#download-image'), $('#download-put')]) {
    link.href = state.imageUrl;
    link.download = state.fileName;
    link.textContent = T('Download the image as {name}', {name: state.fileName});
  }
  $('#unsaved-line').textContent = state.unsaved ?
      T('The disk has changes not yet saved ({blocks} put). The button below downloads the edited disk image as {name}; the page cannot change your own file, so to keep the changes copy the download over it yourself.',
        {blocks: Names(state.blocksPut), name: state.fileName}) :
      T('The image with {blocks} put was saved to your downloads as {name}.',
        {blocks: Names(state.blocksPut), name: state.fileName});
}

// Why Put is off, beside it: nothing chosen, nothing to change, or the
// table's refusals.
function DrawPutWhy() {
  const why = $('#put-why');
  const doc = state.dryRun;
  if (!$('#put').disabled) {
    why.textContent = '';
  } else if (!state.edits.length) {
    why.textContent = T('Put is off until you choose edited blocks.');
  } else if (!doc) {
    why.textContent = '';
  } else if (doc.outcome === 'dry_run' &&
             (doc.files || []).every((file) => file.action !== 'refused') &&
             !(doc.problems || []).length) {
    why.textContent = T('Put is off: the blocks chosen would change nothing.');
  } else {
    why.textContent = T('Put is off: the table and the list above it say what is in the way.');
  }
}

function DrawPutLine() {
  const said = state.putLine;
  const line = $('#put-line');
  if (!said) {
    line.textContent = '';
  } else if (said.kind === 'done') {
    line.textContent = said.blocks.length === 1 ?
        T('{blocks} was put into the copy of the disk in this page; it is not saved yet: download the image (the button beside Put) to keep it.',
          {blocks: Names(said.blocks)}) :
        T('{blocks} were put into the copy of the disk in this page; they are not saved yet: download the image (the button beside Put) to keep them.',
          {blocks: Names(said.blocks)});
  } else {
    line.textContent = T('Nothing was put: {why}', {why: said.why});
  }
}

async function Put() {
  Busy(1);
  try {
    const result = await Run({
      imageName: state.runName,
      files: state.edits,
      args: PutArgs(false),
      collect: [state.runName],
      adopt: state.runName,
      asBlob: true,
    });
    ShowMessages([{result, streams: ['err']}]);
    if (result.type === 'fault') {
      Failed(result.text);
      return;
    }
    const doc = DocumentOf(result);
    if (result.status === 0 && result.files[state.runName]) {
      const blocks = ((doc && doc.files) || [])
                         .filter((file) => file.action === 'put' && file.changed_bytes > 0)
                         .map((file) => file.name);
      for (const block of blocks)
        if (!state.blocksPut.includes(block)) state.blocksPut.push(block);
      if (state.imageUrl) URL.revokeObjectURL(state.imageUrl);
      state.imageUrl = Download(state.fileName, result.files[state.runName]);
      state.size = result.files[state.runName].size;
      SetUnsaved(true);
      ForgetEdits();
      state.putLine = {kind: 'done', blocks};
      await ShowDisk(false);
      DrawPutLine();
      // Put is off now: the keyboard's place is the download beside it.
      $('#download-put').focus();
    } else {
      const problem = doc && (doc.problems || [])[0];
      state.putLine = {
        kind: 'refused',
        why: problem ? ProblemWords(problem, ShownName) : T('the program stopped')
      };
      DrawPutLine();
    }
  } finally {
    Busy(-1);
  }
}

// Back to the file as it was opened: the puts are dropped.
async function StartAgain() {
  if (state.file) await OpenFile(state.file, true);
}

// One thing at a time: what the user does next waits for the runs of what
// they did last, and whatever goes wrong on the way is said.
let queue = Promise.resolve();
function Serial(action) {
  return (...args) => {
    queue = queue.then(async () => {
      Busy(1);
      try {
        await action(...args);
      } catch (e) {
        const why = String(e && e.message ? e.message : e);
        $('#put').disabled = true;
        state.putLine = {
          kind: 'refused',
          why: T('the files chosen could not be read ({why})', {why})
        };
        DrawPutLine();
        ShowMessages([{result: {type: 'fault', text: why}, streams: []}]);
      } finally {
        Busy(-1);
      }
    });
  };
}

// Files dropped on the disk's place: one disk, or blocks for the disk
// open now; two disks are refused with a word.
function Dropped(files, open, choose) {
  if (files.length === 1) {
    open(files[0]);
    return;
  }
  const blocks = state.listing && state.listing.plan && !NotADisk(state.listing) &&
      files.every(
          (file) => /\.zip$/i.test(file.name) || BlockNames().includes(BlockFor(file.name)));
  if (blocks) {
    choose(files);
    return;
  }
  state.fileLine = {kind: 'dropped', names: files.map((file) => file.name)};
  DrawFileLine();
  // The run counted by data-busy: the refusal is this drop's outcome.
  Busy(1);
  Busy(-1);
}

function Wire() {
  const open = Serial(OpenFile);
  const choose = Serial(ChooseBlocks);
  $('#choose-image').addEventListener('click', () => $('#image').click());
  $('#choose-blocks').addEventListener('click', () => $('#blocks').click());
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
           ['#drop', (files) => Dropped(files, open, choose)],
           ['#put-section', (files) => choose(files)]]) {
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
                                       ForgetEdits();
                                       await ShowDisk(false);
                                     }));
  $('#download-all').addEventListener('click', DownloadAll);
  // A block's link gets its address before anything can follow, save or
  // show it: the pointer reaching it, a press, the keyboard's focus, a menu.
  for (const type of ['pointerover', 'pointerdown', 'focusin', 'click', 'contextmenu']) {
    $('#plan').addEventListener(type, (event) => {
      const link = event.target.closest && event.target.closest('a[data-download]');
      const bytes = link && state.cutFiles[link.dataset.download];
      if (bytes) link.href = CutUrl(link.dataset.download, bytes);
    }, true);
  }
  const map = $('#map');
  // The keyboard's cell keeps the details until the pointer moves: a
  // pointer resting on the map meets other cells as the page scrolls.
  let pointerMoved = true;
  let pointerAt = '';
  const pointer = (event) => {
    const at = event.clientX + ',' + event.clientY;
    if (at !== pointerAt) pointerMoved = true;
    pointerAt = at;
  };
  document.addEventListener('mousemove', pointer);
  map.addEventListener('keydown', () => {
    pointerMoved = false;
  });
  map.addEventListener('mouseover', (event) => {
    pointer(event);
    if (pointerMoved) ShowDetails(event.target.closest('.cell'));
  });
  map.addEventListener('click', (event) => {
    const cell = event.target.closest('.cell');
    if (cell) Rove(cell);
    ShowDetails(cell);
  });
  map.addEventListener('focusin', (event) => ShowDetails(event.target.closest('.cell')));
  map.addEventListener('keydown', MoveInMap);
  map.addEventListener('mouseleave', () => {
    if (!map.contains(document.activeElement)) HideDetails();
  });
  map.addEventListener('focusout', (event) => {
    if (!map.contains(event.relatedTarget)) HideDetails();
  });
  $('#blocks').addEventListener('change', (event) => {
    choose([...event.target.files]);
    event.target.value = '';
  });
  $('#force').addEventListener('change', Serial(DryRun));
  $('#put').addEventListener('click', Serial(Put));
  $('#start-again').addEventListener('click', Serial(StartAgain));
  for (const link of ['#download-image', '#download-put']) {
    $(link).addEventListener('click', () => {
      // Saved: the browser keeps the download; the page's disk is as saved.
      SetUnsaved(false);
    });
  }
  window.addEventListener('beforeunload', (event) => {
    if (!state.unsaved) return;
    event.preventDefault();
    event.returnValue = '';
  });
  $('#language').addEventListener('change', (event) => {
    D88_WORDS.language = event.target.value === 'ja' ? 'ja' : 'en';
    try {
      localStorage.setItem('d88cut-language', D88_WORDS.language);
    } catch (e) {
      // A page opened from the disk may keep nothing: the choice lasts the visit.
    }
    ApplyWords();
  });
}

// The language chosen on an earlier visit, else the browser's.
function FirstLanguage() {
  let kept = null;
  try {
    kept = localStorage.getItem('d88cut-language');
  } catch (e) {
    kept = null;
  }
  if (kept === 'en' || kept === 'ja') return kept;
  return /^ja\b/i.test(navigator.language || '') ? 'ja' : 'en';
}

D88_WORDS.language = FirstLanguage();
$('#language').value = D88_WORDS.language;
ApplyWords();
Wire();
StartWorker();
})();
