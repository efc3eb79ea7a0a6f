// The page's words. Each is written in English in a call T('...', {values}),
// which po/extract.sh finds, and said in Japanese from the catalogue the
// module carries with the programs' own words, once the worker hands it
// over. What the programs report is said here from its data (the kinds of
// d88list's reasons and notes, d88put's problems), in the page's words.
'use strict';
const D88_WORDS = {
  language: 'en',  // 'en' or 'ja'
  japanese: null,  // {English: Japanese}, from the module
};

// `english` in the page's language, its {name}s replaced by the values.
function T(english, values) {
  let text = english;
  if (D88_WORDS.language === 'ja' && D88_WORDS.japanese && D88_WORDS.japanese[english]) {
    text = D88_WORDS.japanese[english];
  }
  return text.replace(
      /\{(\w+)\}/g, (all, name) => values && name in values ? String(values[name]) : all);
}

function Hex(value, digits) {
  return '0x' + (value >>> 0).toString(16).toUpperCase().padStart(digits || 2, '0');
}

// A sector's ID as the listing gives it, [C, H, R, N].
function SectorWords(sector) {
  return (sector || []).join('/');
}

// Grouped by thousands with commas, as en-US writes them; not through Intl,
// whose first use costs the page more than the rest of opening a disk.
function Bytes(count) {
  if (Number(count) === 1) return T('1 byte');
  const digits = String(Math.trunc(Number(count)));
  return T('{count} bytes', {count: digits.replace(/\B(?=(\d{3})+$)/g, ',')});
}

// Why a block's run of sectors ended, from its reason_data; the listing's
// own words for a kind the page has none for.
function ReasonWords(data, listed) {
  if (!data) return listed || '';
  const v = {track: data.track, sector: SectorWords(data.sector), record: data.record};
  switch (data.kind) {
    case 'no_disk_image':
      return T('the file holds no disk image');
    case 'sector_short':
      return T('sector {sector} holds only {bytes}', {...v, bytes: Bytes(data.data_size)});
    case 'ends_in_data':
      return T('the file ends inside the data of sector {sector}', v);
    case 'outside_track_table':
      return T('track {track} lies outside the track table', v);
    case 'track_absent':
      return T('track {track} is missing from the disk', v);
    case 'disk_size_out_of_reach':
      return T('track {track}: the disk size its header gives is out of reach', v);
    case 'past_disk_size':
      return T('track {track} starts past the end of the disk', v);
    case 'track_out_of_reach':
      return T('track {track} starts past 2 GiB, out of reach', v);
    case 'not_on_track':
      return T('sector {sector} is not on track {track}', v);
    case 'first_count_zero':
      return T('the first record of track {track} counts no sectors', v);
    case 'count_zero':
      return T('record {record} of track {track} counts no sectors', v);
    case 'track_past_file_end':
      return T('track {track} starts past the end of the file', v);
    case 'ends_in_record_header':
      return T('the file ends inside track {track}', v);
    case 'runs_out_of_reach':
      return T('track {track} runs past 2 GiB, out of reach', v);
    case 'size_code_refused':
      return T('sectors of size code {code} cannot be read', {code: data.size_code});
    case 'no_image_selected':
      return T('no disk is chosen');
    case 'track_unreadable':
      return T('track {track} could not be read', v);
  }
  return listed || data.kind;
}

// What the listing notes of a file or of a block, from its notes_data.
function NoteWords(data, listed) {
  const v = {track: data.track, sector: SectorWords(data.sector)};
  switch (data.kind) {
    case 'too_short_for_header':
      return T(
          'At {bytes} it is shorter than the header of a disk image.',
          {bytes: Bytes(data.file_size)});
    case 'not_a_disk':
      return T('Its first bytes are not the header of a disk image.');
    case 'sizes_differ': {
      // The conclusion is the note's: what lies past the disks is no
      // block's; a file that ends early is what the table's reasons say.
      const sizes = {disks: Bytes(data.disk_sizes), file: Bytes(data.file_size)};
      if (data.file_size > data.disk_sizes) {
        return T(
            'Its disks add up to {disks}; the file holds {file}, so {rest} follow the last disk. The blocks are not affected.',
            {...sizes, rest: Bytes(data.file_size - data.disk_sizes)});
      }
      return T(
          'Its disks add up to {disks}; the file holds {file}, so the last disk runs {rest} past the end of the file.',
          {...sizes, rest: Bytes(data.disk_sizes - data.file_size)});
    }
    case 'track_in_header':
      return T('Track {track} starts inside the header of the disk.', v);
    case 'unknown_media':
      return T(
          'Its disk type {media} is none of 2D, 2DD, 2HD, 1D and 1DD.', {media: Hex(data.media)});
    case 'write_protected':
      return T('The disk is write-protected.');
    case 'one_value':
      if (data.value === 0) return T('The block holds nothing: every byte is zero.');
      if (data.value === 0xE5 || data.value === 0xFF) {
        return T('Every byte is {byte}, as on a disk freshly formatted.', {byte: Hex(data.value)});
      }
      return T('Every byte is {byte}.', {byte: Hex(data.value)});
    case 'suspect_record':
      if (data.deleted && data.status) {
        return T('Sector {sector} has a deleted mark and was read with an error.', v);
      }
      if (data.status) return T('Sector {sector} was read with an error.', v);
      return T('Sector {sector} has a deleted mark.', v);
    case 'past_image':
      return T(
          '{bytes} of it, from sector {sector} on, lie past the end of this disk.',
          {...v, bytes: Bytes(data.bytes)});
    case 'more_records':
      return T(
          'Track {track} holds {records} records, more than the block reads.',
          {...v, records: data.records});
    case 'other_size_code':
      return T(
          'Track {track} holds sectors of {bytes}.', {...v, bytes: Bytes(128 << data.size_code)});
  }
  return listed || data.kind;
}

// One of d88put's problems, in the page's words: `name(path)` is what the
// user calls the file read from that path. The program's own line for a
// kind a user does not meet.
function ProblemWords(problem, name) {
  const v = {file: name(problem.file), other: name(problem.other_file || problem.other_path)};
  switch (problem.kind) {
    case 'not_a_file_name':
      return T(
          '{file} is not named after a block of this disk (PROG, DRIVER, SUBMUS, MUS00 to MUS05): rename it to the block\'s name, e.g. MUS02 or mus02.bin.',
          {file: name(problem.name)});
    case 'two_files_for_one_cut':
      return T(
          '{file} and {other} are both {block}: choose one of them.',
          {file: name(problem.path), other: name(problem.other_path), block: problem.name});
    case 'write_protected':
      return T(
          'This disk is write-protected. Tick "write all the same" to put the blocks into it all the same.');
    case 'empty':
      return T('{file} is empty.', v);
    case 'too_long':
      return T(
          '{file} holds {size}, more than its block\'s {length}: shorten it to {length} or less, or choose the right file.',
          {...v, size: Bytes(problem.size), length: Bytes(problem.length)});
    case 'cut_takes_nothing':
      return T('{file} holds data, but its block has no place on this disk.', v);
    case 'no_place':
      return T(
          '{file} holds data past the {bytes} its block has on this disk.',
          {...v, bytes: Bytes(problem.from)});
    case 'changes_another_image':
      return T(
          '{file} would change sector {sector} of another disk of the file.',
          {...v, sector: SectorWords(problem.sector)});
    case 'too_many_sectors':
      return T('{file} would change more sectors than can be put at once.', v);
    case 'written_twice':
    case 'files_disagree':
      return T('{file} and another block would write the same sector differently.', v);
    case 'changed_meanwhile':
      return T('{file} changed while it was read: choose it again.', v);
  }
  return problem.text;
}
