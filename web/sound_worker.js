// The page's sound worker: renders the show's tune off the page's thread, with
// the tune player of its own WebAssembly instance (velunar-sound.js/.wasm, from
// web/sound_worker.cpp), and keeps the lead ahead of what the audio thread has
// played. Blocks go straight to the player on the audio thread (a port the page
// hands over), their buffers transferred; each block's position, state and
// channel levels go to the page, which reads them at the frame heard.
// Until there is a player (no click yet, no Web Audio) the page's own clock says
// which frame is heard: the blocks it passes are dropped, the rest are kept for a
// player that comes.
//
// From the page: { open: tune bytes, facts }, { play: ms, generation }, { stop: 1 },
// { clock: frame }, { player: port }. To the page: { reports: [...] }, { failed: text }.
// From the player: { played: frame, -1 when it holds nothing }. To it: { at, data }, { reset: 1 }.
'use strict';
importScripts('velunar-sound.js');

var sound = null;     // the module, once loaded and the tune in it
var waiting = [];     // the page's messages before that
var facts = null;     // soundRate, soundBlockFrames, soundLeadFrames, soundPrimeFrames
var player = null;    // the port to the audio thread's player
var playing = false;  // a start was commanded and no stop since
var generation = 0;   // of the last start
var at = 0;           // frames rendered in all: the next block's frame
var heard = 0;        // the frame heard now, as the player (or the page's clock) says
var kept = [];        // blocks rendered while there is no player

function load(bytes) {
  VelunarSoundModule({ locateFile: function (name) { return name; } }).then(function (m) {
    m.HEAPU8.set(new Uint8Array(bytes), m._VelunarTuneBytes(bytes.byteLength));
    if (!m._VelunarTuneLoad()) throw new Error('the tune did not load');
    sound = m;
    var queued = waiting;
    waiting = [];
    queued.forEach(handle);
  }).catch(function (e) {
    postMessage({ failed: String(e && e.message || e) });
  });
}

// Renders on until the lead is kept; tells the page what it rendered.
function pump() {
  if (!sound || !playing) return;
  var block = facts.soundBlockFrames, reports = [];
  while (at < heard + facts.soundLeadFrames) {
    var p = sound._VelunarTuneRender(block);
    if (!p) break;
    var data = sound.HEAPF32.slice(p >> 2, (p >> 2) + 2 * block);
    var levels = sound._VelunarTuneLevels();
    reports.push({ at: at, frames: block, generation: generation, sample: sound._VelunarTuneSample(),
                   playing: sound._VelunarTunePlaying(), levels: sound.HEAPF32.slice(levels >> 2, (levels >> 2) + 32) });
    if (player) player.postMessage({ at: at, data: data }, [data.buffer]);
    else kept.push({ at: at, data: data });
    at += block;
  }
  if (reports.length) postMessage({ reports: reports });
}

// Blocks the page's clock has passed are not heard any more.
function dropPassed() {
  while (kept.length && kept[0].at + (kept[0].data.length >> 1) <= heard) kept.shift();
}

function handle(m) {
  if (m.play !== undefined) {
    sound._VelunarTuneStart(m.play);
    generation = m.generation;
    playing = true;
  } else if (m.stop) {
    playing = false;
    kept = [];
    heard = at;
    if (player) player.postMessage({ reset: 1 });
  } else if (m.clock !== undefined && !player) {
    heard = Math.max(heard, m.clock);
    dropPassed();
  }
  pump();
}

onmessage = function (e) {
  var m = e.data;
  if (m.open) {
    facts = m.facts;
    load(m.open);
  } else if (m.player) {
    // The player plays on from the frame heard now.
    player = m.player;
    dropPassed();
    kept.forEach(function (b) { player.postMessage(b, [b.data.buffer]); });
    kept = [];
    player.onmessage = function (p) {
      heard = p.data.played >= 0 ? p.data.played : at;
      pump();
    };
    pump();
  } else if (sound) {
    handle(m);
  } else {
    waiting.push(m);
  }
};
