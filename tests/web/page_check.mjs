// Opens the built page in headless Chromium over its DevTools protocol and
// tries it as visitors would. The protocol runs over a pipe
// (--remote-debugging-pipe: JSON messages ending in a zero byte), so any Node.js
// from 18 on will do.
//
//   node page_check.mjs BASE_URL --site DIR [--seconds S] [--busy-seconds B]
//                       [--reference FILE.wav --soundmatch PATH] [--shots DIR] [--only WORD] [--still T --out FILE.png]
//
// --reference: the tune rendered offline (velunar-tune2wav, 44100 Hz 16-bit stereo), which the
// sound the audio thread played is held against by --soundmatch (velunar-soundmatch, as the
// native and Windows sound checks hold their recordings).
//
// --only WORD runs only the runs whose name holds WORD (while mending one of them).
//
// The runs, each in a fresh page:
// - live: a click on No; black while the show warms up, then lit boxes, the town,
//   after the first event (7.0 s of music) the face over the town; the music
//   position advances; no synchronous WebGL query in a frame once the show runs;
//   what the audio thread played (a tap between the page's sound and the speakers)
//   is the tune in place, aligned once, over S seconds (>= 95 % of 50-ms blocks); the
//   show's music position keeps within 60 ms of what the audio thread has played; a
//   lost WebGL context is said so and comes back lit within 3 s; no error logged. Prints the figures (load to question, click to first lit frame,
//   frames per second, sound in place).
// - busy: a click, then the CPU throttled 6x and the page's thread blocked 300 ms in every
//   second: over B seconds (default 30) >= 99.5 % of the played sound in place, the tune's
//   start whole with no gap in its first 2 s, the show's position within 60 ms of the sound
//   heard in >= 95 % of samples. Prints the figures.
// - keyboard: keys at the question give the right answer, focus stays in the dialog;
//   a start without a click (Escape) plays or says "click for sound".
// - touch (390x844): a tap answers, a tap on the show brings the controls up, "End
//   show" ends it, "Play again" asks again.
// - an upright phone (390x844) answering Yes: the picture fills most of the screen,
//   the bar lies on it in one line, every button is a finger's size, the hint to
//   turn the phone closes; a phone on its side (844x390); screenshots of both in
//   --shots DIR, printed with the picture's share of the screen.
// - a gzip host on a slow link (a server of its own, every file gzipped, the page's
//   script late): the loading card shows before any script, its count never passes
//   100 % and reaches it.
// - keys during the show: Tab brings the bar up with focus on its first button,
//   moves within it, focus returns to the show when the bar fades, Escape ends it.
// - reduced motion asked: the question says the show flashes (and only then).
// - no sound device: one line says the show plays silently, no prompt stays up;
//   the canvas has a name for screen readers.
// - no sound worker (its files missing): one line says so, the music position moves at real-time pace.
// - a page that lacks a call the show makes: the show stops and the page says which.
// - dead ends: no WebGL 2, the page opened as a file, JavaScript off: a visible
//   message naming what is missing.
// With --still: waits for the held frame, writes it as PNG, checks the loading card went.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { gzipSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const args = process.argv.slice(2);
const base = args[0].replace(/[^/]*$/, '');
const opt = (name, dflt) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : dflt; };
const seconds = Number(opt('--seconds', '20'));
const stillAt = opt('--still', '');
const stillOut = opt('--out', '');
const site = opt('--site', '');
if (!site && !stillAt) {
  // The gzip host and the page opened as a file read the site from its folder.
  console.error('page_check: --site DIR is needed (the built site the server serves)');
  process.exit(2);
}
// What a lit frame of the show reads (shared with the Windows check).
const litFrame = Object.fromEntries(readFileSync(new URL('../support/lit_frame.env', import.meta.url), 'utf8')
  .split('\n').filter((l) => /^[A-Z_]+=/.test(l)).map((l) => [l.split('=')[0], Number(l.split('=')[1])]));
if (!(litFrame.LIT_SKY >= 0 && litFrame.LIT_TOWN >= 0)) {
  console.error('page_check: tests/support/lit_frame.env lacks LIT_SKY or LIT_TOWN');
  process.exit(2);
}
const shots = opt('--shots', '');
// The tune as rendered offline (a 44100 Hz 16-bit stereo WAV from velunar-tune2wav):
// what the audio thread plays is held against it.
const reference = opt('--reference', '');
// The busy run: seconds of sound played with the CPU throttled and the page's thread blocked.
const busySeconds = Number(opt('--busy-seconds', '30'));
const chromium = process.env.CHROMIUM || 'chromium';

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
  return ok;
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const browsers = new Set();
function finish(code) {
  for (const b of browsers) b.close();
  process.exit(code);
}
setTimeout(() => { console.log('FAIL the check ran out of time'); finish(1); }, (seconds + 2 * busySeconds + 300) * 1000);

// --- one headless Chromium over its pipe -------------------------------------------------
function launch(extra = []) {
  const profile = mkdtempSync(join(tmpdir(), 'velunar-chromium-'));
  const proc = spawn(chromium, [
    '--headless=new', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-gpu',
    '--disable-quic', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--no-first-run', '--mute-audio', `--user-data-dir=${profile}`, '--window-size=1280,720',
    '--remote-debugging-pipe', ...extra, 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
  let log = '';
  proc.stderr.on('data', (d) => { log = (log + d).slice(-2000); });
  const onExit = (c) => { console.log(`FAIL chromium ended (${c}): ${log.slice(-400)}`); finish(1); };
  proc.on('exit', onExit);
  let nextId = 1, received = '';
  const pending = new Map(), listeners = new Set();
  proc.stdio[4].setEncoding('utf8');
  proc.stdio[4].on('data', (d) => {
    received += d;
    for (let end = received.indexOf('\0'); end >= 0; end = received.indexOf('\0')) {
      const msg = JSON.parse(received.slice(0, end));
      received = received.slice(end + 1);
      if (msg.id && pending.has(msg.id)) {
        const { resolve, reject } = pending.get(msg.id);
        pending.delete(msg.id);
        msg.error ? reject(new Error(JSON.stringify(msg.error))) : resolve(msg.result);
      } else {
        for (const l of listeners) l(msg);
      }
    }
  });
  const send = (method, params = {}, sessionId) => {
    const id = nextId++;
    proc.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
    return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
  };
  const browser = {
    send,
    close() {
      proc.removeListener('exit', onExit);
      try { proc.kill('SIGKILL'); } catch {}
      try { rmSync(profile, { recursive: true, force: true }); } catch {}
      browsers.delete(browser);
    },
    // A fresh tab: { evaluate, send, logged, close }.
    async page({ width = 1280, height = 720, mobile = false, init = '', scriptOff = false, media = [], network = null } = {}) {
      const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
      const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
      const logged = [];
      const listener = (msg) => {
        if (msg.sessionId !== sessionId) return;
        if (msg.method === 'Runtime.exceptionThrown') {
          logged.push('exception: ' + (msg.params.exceptionDetails.exception?.description || msg.params.exceptionDetails.text));
        } else if (msg.method === 'Runtime.consoleAPICalled' && (msg.params.type === 'error' || msg.params.type === 'warning')) {
          logged.push(`console.${msg.params.type}: ` + msg.params.args.map((a) => a.value ?? a.description).join(' '));
        } else if (msg.method === 'Log.entryAdded' && process.env.VELUNAR_WEB_VERBOSE) {
          console.log(`log ${msg.params.entry.level}: ${msg.params.entry.text}`);
        } else if (msg.method === 'Log.entryAdded' && msg.params.entry.level === 'error') {
          logged.push('log: ' + msg.params.entry.text);
        }
      };
      listeners.add(listener);
      const s = (method, params) => send(method, params, sessionId);
      await s('Runtime.enable');
      await s('Log.enable');
      await s('Page.enable');
      await s('Emulation.setDeviceMetricsOverride', { width, height, deviceScaleFactor: 1, mobile });
      if (mobile) await s('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 5 });
      if (scriptOff) await s('Emulation.setScriptExecutionDisabled', { value: true });
      if (media.length) await s('Emulation.setEmulatedMedia', { features: media });
      if (network) {
        await s('Network.enable');
        await s('Network.emulateNetworkConditions', { offline: false, ...network });
      }
      if (init) await s('Page.addScriptToEvaluateOnNewDocument', { source: init });
      const evaluate = async (expr) => {
        const r = await s('Runtime.evaluate', { expression: expr, returnByValue: true, awaitPromise: true });
        if (r.exceptionDetails) throw new Error(`${expr.slice(0, 60)}: ${r.exceptionDetails.exception?.description}`);
        return r.result.value;
      };
      // Polls until `expr` is truthy; its value, or null after `ms`.
      const waitFor = async (expr, ms) => {
        for (const end = Date.now() + ms; Date.now() < end; await sleep(50)) {
          const v = await evaluate(expr).catch(() => null);
          if (v) return v;
        }
        return null;
      };
      const centre = async (selector) => evaluate(`(() => { const r = document.querySelector(${JSON.stringify(selector)})
        .getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; })()`);
      return {
        send: s, evaluate, waitFor, logged,
        open: (url) => s('Page.navigate', { url }),
        async click(selector) {
          const { x, y } = await centre(selector);
          for (const type of ['mousePressed', 'mouseReleased'])
            await s('Input.dispatchMouseEvent', { type, x, y, button: 'left', clickCount: 1 });
        },
        async tap(selector) {
          const { x, y } = await centre(selector);
          await s('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
          await s('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
        },
        async key(name) {
          const code = { Tab: 9, Enter: 13, Escape: 27, KeyA: 65 }[name];
          const key = name === 'KeyA' ? 'a' : name, text = name === 'Enter' ? '\r' : name === 'KeyA' ? 'a' : undefined;
          await s('Input.dispatchKeyEvent', { type: 'keyDown', key, code: name, windowsVirtualKeyCode: code, text });
          await s('Input.dispatchKeyEvent', { type: 'keyUp', key, code: name, windowsVirtualKeyCode: code });
        },
        async close() { listeners.delete(listener); await send('Target.closeTarget', { targetId }); },
        // A screenshot of the page as shown, written to `file`.
        async shot(file) {
          const { data } = await s('Page.captureScreenshot', { format: 'png' });
          writeFileSync(file, Buffer.from(data, 'base64'));
        },
        // The name screen readers give the element.
        async accessibleName(selector) {
          const { result } = await s('Runtime.evaluate', { expression: `document.querySelector(${JSON.stringify(selector)})` });
          const { nodes } = await s('Accessibility.getPartialAXTree', { objectId: result.objectId, fetchRelatives: false });
          return nodes[0]?.name?.value || '';
        },
      };
    },
  };
  browsers.add(browser);
  return browser;
}

const visible = (selector) => `(() => { const e = document.querySelector(${JSON.stringify(selector)});
  return !!e && !e.hidden && e.getClientRects().length > 0 && getComputedStyle(e).visibility === 'visible'; })()`;
const visibleText = `Array.from(document.querySelectorAll('.card, .notice')).filter((e) => e.getClientRects().length > 0)
  .map((e) => e.innerText).join(' | ')`;

// The share of the screen the picture covers (its box as shown, turned or not, within the screen).
const pictureShare = `(() => { const r = document.getElementById('canvas').getBoundingClientRect();
  const w = Math.max(0, Math.min(r.right, innerWidth) - Math.max(r.left, 0));
  const h = Math.max(0, Math.min(r.bottom, innerHeight) - Math.max(r.top, 0));
  return w * h / (innerWidth * innerHeight); })()`;
// Boxes of the visible buttons in `selector`: { id, top, left, right, bottom, height }.
const buttonBoxes = (selector) => `Array.from(document.querySelectorAll(${JSON.stringify(selector + ' button')}))
  .filter((b) => b.getClientRects().length > 0).map((b) => { const r = b.getBoundingClientRect();
    return { id: b.id, top: r.top, left: r.left, right: r.right, bottom: r.bottom, width: r.width, height: r.height }; })`;
const fingerSized = (boxes) => boxes.length > 0 && boxes.every((b) => Math.min(b.width, b.height) >= 44);
const sizes = (boxes) => boxes.map((b) => `${b.id} ${b.width.toFixed(0)}x${b.height.toFixed(0)}`).join(', ');
if (shots) mkdirSync(shots, { recursive: true });
const chrome = launch();
// One run of checks; a run that breaks off counts as a failure and the others go on.
const only = opt('--only', '');
async function run(name, body) {
  if (only && !name.includes(only)) return;
  try {
    await body();
  } catch (e) {
    check(false, `${name}: broke off (${e.message.split('\n')[0]})`);
  }
}

// --- still ---------------------------------------------------------------------------------
if (stillAt) {
  const page = await chrome.page();
  await page.open(`${base}index.html?answer=no&still=${stillAt}&fps=${opt('--fps', '60')}`);
  await page.waitFor(`document.body.getAttribute('data-show') === 'still'`, 120000);
  const data = await page.evaluate(`VelunarPage.frameDataUrl()`);
  writeFileSync(stillOut, Buffer.from(data.split(',')[1], 'base64'));
  check(!(await page.evaluate(visible('#loading'))), 'the loading card went once the still was reached');
  const errors = await page.evaluate(`VelunarErrors`);
  check(errors.length === 0 && page.logged.length === 0, `no error logged (${[...errors, ...page.logged].join('; ')})`);
  console.log(`still written: ${stillOut}`);
  finish(failures ? 1 : 0);
}

// --- live: a click on No, the frames, the sound, a lost context ------------------------------
// Before the page: WebGL calls that wait for the GPU are counted, and whatever the page
// connects to the speakers goes through a tap that keeps what the audio thread played.
const probeScript = (tapSeconds) => `(() => {
  const asks = /^(get(?!Extension|ContextAttributes|SupportedExtensions)|checkFramebufferStatus|readPixels|clientWaitSync|finish$)/;
  window.VelunarAsks = {};
  for (const proto of [WebGL2RenderingContext.prototype, WebGLRenderingContext.prototype])
    for (const name of Object.getOwnPropertyNames(proto)) {
      const d = Object.getOwnPropertyDescriptor(proto, name);
      if (!asks.test(name) || typeof d.value !== 'function') continue;
      const f = d.value;
      proto[name] = function () { VelunarAsks[name] = (VelunarAsks[name] || 0) + 1; return f.apply(this, arguments); };
    }
  const tapSource = \`registerProcessor('tap', class extends AudioWorkletProcessor {
    constructor(o) {
      super();
      this.kept = new Float32Array(2 * o.processorOptions.frames);
      this.frames = 0;
      // 'count': the frames played; a number: [it, the frames played]; else all it kept.
      this.port.onmessage = (e) => this.port.postMessage(e.data === 'count' ? this.frames :
        typeof e.data === 'number' ? [e.data, this.frames] : this.kept.slice(0, 2 * this.frames));
    }
    process(inputs, outputs) {
      const i = inputs[0], o = outputs[0];
      for (let c = 0; c < o.length; ++c) o[c].set(i[c] || i[0] || new Float32Array(o[c].length));
      const n = o[0].length, room = Math.min(n, this.kept.length / 2 - this.frames);
      for (let k = 0; k < room; ++k) {
        this.kept[2 * (this.frames + k)] = o[0][k];
        this.kept[2 * (this.frames + k) + 1] = (o[1] || o[0])[k];
      }
      this.frames += room;
      return true;
    }
  });\`;
  const tapUrl = URL.createObjectURL(new Blob([tapSource], { type: 'application/javascript' }));
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (to) {
    if (!(to instanceof AudioDestinationNode) || window.VelunarTap) return connect.apply(this, arguments);
    const from = this, ctx = this.context;
    window.VelunarTap = 'loading';
    ctx.audioWorklet.addModule(tapUrl).then(() => {
      const tap = new AudioWorkletNode(ctx, 'tap', { processorOptions: { frames: ${Math.round(tapSeconds * 44100)} },
                                                     outputChannelCount: [2] });
      connect.call(from, tap);
      connect.call(tap, to);
      window.VelunarTap = tap;
    });
    return to;
  };
})();`;
// The reference: the tune's first loop as 16-bit stereo samples.
function readWav(file) {
  const b = readFileSync(file);
  for (let at = 12; at + 8 <= b.length; at += 8 + b.readUInt32LE(at + 4)) {
    if (b.toString('latin1', at, at + 4) === 'data')
      return new Int16Array(b.buffer.slice(b.byteOffset + at + 8, b.byteOffset + at + 8 + b.readUInt32LE(at + 4)));
  }
  throw new Error(`${file}: no sound in it`);
}
const referenceSound = reference ? readWav(reference) : null;
const soundmatch = opt('--soundmatch', '');

// What the tap played, as the 16-bit samples the player plays (x / 32768 exactly).
async function tapped(page) {
  const frames = await page.evaluate(`new Promise((r) => { VelunarTap.port.onmessage = (e) => {
    window.VelunarPlayed = e.data; r(e.data.length / 2); }; VelunarTap.port.postMessage('all'); })`);
  const played = new Int16Array(2 * frames);
  for (let at = 0, step = 1 << 20; at < 2 * frames; at += step) {
    const text = await page.evaluate(`(() => { const v = VelunarPlayed.subarray(${at}, ${at + step});
      const q = new Int16Array(v.length); for (let i = 0; i < v.length; ++i) q[i] = Math.round(v[i] * 32768);
      const b = new Uint8Array(q.buffer); let s = ''; for (let i = 0; i < b.length; i += 8192)
        s += String.fromCharCode.apply(null, b.subarray(i, i + 8192)); return btoa(s); })()`);
    const bytes = Buffer.from(text, 'base64');
    played.set(new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2), at);
  }
  return played;
}

// What the tap played against the reference, over `span` seconds from the first
// sound, measured by velunar-soundmatch as the native and Windows sound checks
// measure their recordings: aligned once at the first sound (a break shifts all that
// follows), the share of 50-ms blocks in place and of silent ones, the first block out
// of place; and here the first sound's place in the tune (the start was not cut).
// `pairs` ([show ms, rendered ms, tap frames] taken together) become the show's and
// the worker's positions against the tune time of what had been played.
function soundInPlace(played, span, pairs) {
  const ref = referenceSound;
  if (!ref || !soundmatch) return { share: 0, why: 'no reference to hold it against (--reference FILE.wav --soundmatch PATH)' };
  const wav = join(mkdtempSync(join(tmpdir(), 'velunar-tap-')), 'played.wav');
  const head = Buffer.alloc(44);
  head.write('RIFF', 0, 'latin1'); head.writeUInt32LE(36 + 2 * played.length, 4); head.write('WAVEfmt ', 8, 'latin1');
  head.writeUInt32LE(16, 16); head.writeUInt16LE(1, 20); head.writeUInt16LE(2, 22); head.writeUInt32LE(44100, 24);
  head.writeUInt32LE(44100 * 4, 28); head.writeUInt16LE(4, 32); head.writeUInt16LE(16, 34);
  head.write('data', 36, 'latin1'); head.writeUInt32LE(2 * played.length, 40);
  writeFileSync(wav, Buffer.concat([head, Buffer.from(played.buffer, played.byteOffset, 2 * played.length)]));
  const run = spawnSync(soundmatch, [wav, reference, '--seconds', String(span)], { encoding: 'utf8' });
  rmSync(join(wav, '..'), { recursive: true, force: true });
  const said = `${run.stdout || ''}${run.stderr || ''}`.trim();
  const m = said.match(/offset (-?[\d.]+) s .*?(\d+) blocks of .*?: (\d+) in place \(([\d.]+) %\), (\d+) breaks?, (\d+) silent/);
  if (run.status !== 0 || !m) return { share: 0, why: `velunar-soundmatch: ${said || run.error}` };
  const [blocks, offset] = [Number(m[2]), Math.round(Number(m[1]) * 44100)]; // played frame = tune frame + offset
  let p0 = 0, r0 = 0;
  while (p0 < played.length / 2 && Math.abs(played[2 * p0]) < 33) ++p0;
  while (r0 < ref.length / 2 && Math.abs(ref[2 * r0]) < 33) ++r0;
  const firstWrong = said.match(/first out of place at ([\d.]+) s/);
  const tuneMs = (frames) => (frames - offset) / 44.1; // the tune time of what was played after `frames`
  const leads = pairs.filter(([, , frames]) => frames > p0)
    .map(([show, rendered, frames]) => [show - tuneMs(frames), rendered - tuneMs(frames), tuneMs(frames) - r0 / 44.1]);
  return { share: Number(m[4]) / 100, silent: Number(m[6]) / blocks, leads, cut: tuneMs(p0) - r0 / 44.1,
           firstWrong: firstWrong ? Number(firstWrong[1]) : -1, wrong: Number(m[5]) ? said : '' };
}
const spread = (v) => v.length ? `median ${v.slice().sort((a, b) => a - b)[v.length >> 1].toFixed(0)}, ` +
  `${Math.min(...v).toFixed(0)}..${Math.max(...v).toFixed(0)} ms` : 'none';
// The show's position, the worker's rendered one and the tap's count, read together.
const positionsNow = `window.VelunarTap && VelunarTap.port ? new Promise((r) => {
  const show = Module._VelunarMusicPosition(), rendered = Module._VelunarMusicSamplePosition() / 44.1;
  VelunarTap.port.onmessage = (e) => r([show, rendered, e.data]); VelunarTap.port.postMessage('count'); }) : null`;

const figures = { question: [], lit: [], fps: [], share: [] };
await run('live', async () => {
  const page = await chrome.page({ init: probeScript(seconds + 25) });
  await page.open(`${base}index.html`);
  if (!check(await page.waitFor(visible('#dialog'), 30000), 'the question'))
    throw new Error(`no question: ${await page.evaluate('document.readyState + " " + JSON.stringify(window.VelunarErrors)')}`);
  const pairs = [];
  await page.click('#dialog-no');
  const cellMean = (p, x0, y0, x1, y1) => {
    let s = 0, n = 0;
    for (let y = y0; y < y1; ++y) for (let x = x0; x < x1; ++x) { s += p.luma[y * p.width + x]; n++; }
    return s / n;
  };
  const cellMedian = (p, x0, y0, x1, y1) => {
    const v = [];
    for (let y = y0; y < y1; ++y) for (let x = x0; x < x1; ++x) v.push(p.luma[y * p.width + x]);
    v.sort((a, b) => a - b);
    return v[v.length >> 1];
  };
  const samples = [];
  let litAt = -1, tapCount = 0;
  for (const end = Date.now() + (seconds + 60) * 1000; Date.now() < end;) {
    const p = await page.evaluate(`VelunarPage.probe()`);
    if (p.showStartedAt >= 0) {
      const asks = await page.evaluate(`Object.values(VelunarAsks).reduce((a, b) => a + b, 0)`);
      const s = { music: p.musicMs, frames: p.frames, wall: Date.now(), asks, probe: p,
                  all: cellMean(p, 0, 0, 64, 36), sky: cellMean(p, 0, 0, 64, 27), town: cellMean(p, 0, 30, 64, 35),
                  beard: cellMedian(p, 29, 19, 38, 27) };
      samples.push(s);
      if (litAt < 0 && s.all >= 1) litAt = p.now;
      // Frames to look at by eye: VELUNAR_WEB_FRAMES=DIR keeps each sampled frame as a PNG.
      if (process.env.VELUNAR_WEB_FRAMES) {
        const data = await page.evaluate(`VelunarPage.frameDataUrl()`);
        writeFileSync(join(process.env.VELUNAR_WEB_FRAMES, `frame-${String(p.musicMs).padStart(6, '0')}.png`),
                      Buffer.from(data.split(',')[1], 'base64'));
      }
      const now = await page.evaluate(positionsNow);
      tapCount = now ? now[2] : 0;
      if (now && now[0] >= 3000) pairs.push(now);
      if (p.musicMs >= seconds * 1000 + 3000 && tapCount >= (seconds + 2) * 44100) break;
    }
    // Fine steps for the first lit frame; fewer read-backs once the face has been seen
    // (each waits for the frame to be drawn, which the sound measured here must not pay).
    await sleep(p.showStartedAt < 0 || p.musicMs <= 2500 ? 50 : p.musicMs <= 9000 ? 250 : 750);
  }
  const first = samples[0], last = samples[samples.length - 1];
  const p = last ? last.probe : {};
  check(samples.length >= 5, `the show ran (${samples.length} samples)`);
  if (samples.length >= 5) {
    figures.question.push(p.questionShownAt);
    if (litAt >= 0) figures.lit.push(`${(litAt - p.answeredAt).toFixed(0)} ms (canvas at ${(p.showStartedAt - p.answeredAt).toFixed(0)}, ` +
                                      `tune at ${(p.tuneStartedAt - p.answeredAt).toFixed(0)}, then the 2000 ms warm-up)`);
    const steady = samples.filter((s) => s.music >= 3000);
    const fps = (last.frames - first.frames) / ((last.wall - first.wall) / 1000);
    figures.fps.push(fps);
    // The warm-up runs on the wall clock from the end of the set-up (the tune's start).
    const warm = samples.filter((s) => s.probe.now - s.probe.tuneStartedAt < 1500);
    const boxes = samples.filter((s) => s.music >= 3000 && s.music < 6500);
    // The face flashes up at the first event (7.0 s) and fades again.
    const face = samples.filter((s) => s.music >= 7200);
    check(warm.length > 0 && warm.every((s) => s.all < 1), `black during the warm-up (${warm.map((s) => s.all.toFixed(1)).join(' ')})`);
    // Boxes fall in from above: the sky is lit on the whole, not in every sample.
    const meanSky = boxes.reduce((a, s) => a + s.sky, 0) / Math.max(1, boxes.length);
    check(boxes.length > 0 && meanSky > litFrame.LIT_SKY, `lit boxes (sky ${boxes.map((s) => s.sky.toFixed(1)).join(' ')})`);
    check(boxes.length > 0 && boxes.every((s) => s.town > litFrame.LIT_TOWN), `the town along the bottom (${boxes.map((s) => s.town.toFixed(1)).join(' ')})`);
    const before = boxes.length ? Math.max(...boxes.map((s) => s.beard)) : 999;
    const brightest = face.length ? Math.max(...face.map((s) => s.beard)) : 0;
    check(brightest > 25 && brightest > before + 20,
          `the face after the first event (beard ${face.map((s) => s.beard).join(' ')} vs ${before} before)`);
    check(last.music > first.music + 3000 && samples.every((s, i) => i === 0 || s.music >= samples[i - 1].music),
          `the music position advances (${first.music} -> ${last.music} ms)`);
    const asked = steady.length > 1 ? steady[steady.length - 1].asks - steady[0].asks : -1;
    const frames = steady.length > 1 ? steady[steady.length - 1].frames - steady[0].frames : 0;
    check(asked === 0 && frames > 0, `no WebGL call waits for the GPU in ${frames} frames of show ` +
          `(${asked} did: ${await page.evaluate('JSON.stringify(VelunarAsks)')})`);
    check(p.sound, 'the sound plays through Web Audio after the click');
    check(await page.evaluate('VelunarPage.screenKeptOn()') === 1, 'the screen is kept on while the show plays (a screen wake lock)');
    const heard = p.sound && tapCount ? soundInPlace(await tapped(page), seconds, pairs) : { share: 0, why: 'nothing played' };
    figures.sound = heard.share;
    // Past the warm-up the pictures follow the sound: the position the show reads is
    // what has been played (the worker renders a second ahead).
    const leads = (heard.leads || []).map(([a]) => a), ahead = (heard.leads || []).map(([, b]) => b);
    figures.lead = `show position - played: ${spread(leads)}; rendered - played: ${spread(ahead)} (${leads.length} samples)`;
    check(leads.length >= 5 && leads.every((d) => Math.abs(d) <= 60),
          `the show's music position keeps with the played sound (${figures.lead})`);
    check(heard.share >= 0.95, `${(100 * heard.share).toFixed(1)} % of ${seconds} s of played sound is the tune ` +
          `in place (silent ${(100 * (heard.silent || 0)).toFixed(1)} %${heard.why ? '; ' + heard.why : ''}` +
          `${heard.wrong ? '; wrong at s+length: ' + heard.wrong : ''})`);
  }
  // A lost context: said so while it lasts, drawn again once the browser gives it back.
  await page.evaluate(`window.VelunarLose = document.getElementById('canvas').getContext('webgl2')
    .getExtension('WEBGL_lose_context'); VelunarLose.loseContext(); 1`);
  check(await page.waitFor(`${visible('#notice')} && /graphics/i.test(document.getElementById('notice').innerText)`, 3000),
        'a lost context is said so');
  await page.evaluate(`VelunarLose.restoreContext(); window.VelunarRestoredAt = performance.now(); 1`);
  // Lit, and the town along the bottom is the picture again (its texture came back too:
  // without it the band is black between the boxes, median 1 against 46).
  const lit = await page.waitFor(`(() => { const p = VelunarPage.probe();
    const band = p.luma.slice(30 * 64, 35 * 64).sort((a, b) => a - b);
    return p.luma.reduce((a, b) => a + b, 0) / p.luma.length > 5 && band[band.length >> 1] > 25 &&
      !${visible('#notice')} && performance.now() - VelunarRestoredAt; })()`, 3000);
  check(lit, `a lit frame with the town within 3 s of the restored context${lit ? ` (${lit.toFixed(0)} ms)` : ''}`);
  const errors = await page.evaluate('VelunarErrors');
  check(errors.length === 0 && page.logged.length === 0, `no error logged (${[...errors, ...page.logged].join('; ')})`);
  await page.close();
});

// --- busy: the sound holds while the page's thread is held up ----------------------------------
// After a click, with the CPU throttled 6x (a slow phone) and the page's thread blocked by a
// 300 ms task in every second: over --busy-seconds of sound, >= 99.5 % in place, the tune's
// start whole and in place (no gap), the show's position within 60 ms of the sound heard in
// >= 95 % of samples.
await run('busy', async () => {
  const page = await chrome.page({ init: probeScript(busySeconds + 30) });
  await page.open(`${base}index.html`);
  if (!check(await page.waitFor(visible('#dialog'), 30000), 'busy: the question')) return;
  await page.send('Emulation.setCPUThrottlingRate', { rate: 6 });
  await page.click('#dialog-no');
  // The long tasks, and a sampler of the show's position and the tap's count, taken
  // together in the page (as often as the busy thread lets it: a round trip from here
  // takes seconds then).
  await page.evaluate(`window.VelunarBusy = setInterval(() => {
    const t = performance.now(); while (performance.now() - t < 300); }, 1000);
    window.VelunarPairs = [];
    window.VelunarSampler = setInterval(() => {
      if (!window.VelunarTap || !VelunarTap.port || VelunarSound.startedAt < 0) return;
      VelunarTap.port.onmessage = (e) => { VelunarPairs[e.data[0]][2] = e.data[1]; };
      VelunarTap.port.postMessage(VelunarPairs.length);
      VelunarPairs.push([Module._VelunarMusicPosition(), Module._VelunarMusicSamplePosition() / 44.1, -1]); }, 100); 1`);
  // Until the tap holds the span from the tune's start on (the tap runs from the question
  // on, and on a loaded machine the tune may start seconds after it).
  let count = 0, sinceStart = 0;
  for (const end = Date.now() + (busySeconds + 120) * 1000; Date.now() < end && sinceStart < (busySeconds + 2) * 44100;) {
    await sleep(1000);
    [count, sinceStart] = await page.evaluate(`(() => { const p = VelunarPairs.filter((q) => q[2] >= 0);
      return p.length ? [p[p.length - 1][2], p[p.length - 1][2] - p[0][2]] : [0, 0]; })()`);
  }
  await page.evaluate('clearInterval(VelunarBusy); clearInterval(VelunarSampler); 1');
  const pairs = (await page.evaluate('VelunarPairs')).filter((p) => p[2] >= 0);
  await page.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  const heard = count ? soundInPlace(await tapped(page), busySeconds, pairs) : { share: 0, why: 'nothing played' };
  // The show hears of the tune's start by the worker's messages, which its busy thread takes
  // late (seconds, at the slow first frames): its position is judged once it has moved from
  // the start; the samples before are shown apart (how late the show took the start).
  const all = heard.leads || [], moved = all.findIndex(([a, , ms]) => a + ms > 0);
  const early = all.slice(0, moved < 0 ? all.length : moved).map(([a]) => a);
  const leads = all.slice(moved < 0 ? all.length : moved).map(([a]) => a);
  const ahead = (heard.leads || []).map(([, b]) => b);
  const near = leads.filter((d) => Math.abs(d) <= 60).length / Math.max(1, leads.length);
  figures.busy = `${(100 * heard.share).toFixed(2)} % of ${busySeconds} s in place (silent ${(100 * (heard.silent || 0)).toFixed(2)} %), ` +
    `the start cut by ${(heard.cut || 0).toFixed(1)} ms; show position - played: ${spread(leads)}, ` +
    `${(100 * near).toFixed(1)} % within 60 ms (${leads.length} samples; before it moved from the start: ${spread(early)}); ` +
    `rendered - played: ${spread(ahead)}`;
  const said = `${heard.why ? '; ' + heard.why : ''}${heard.wrong ? '; wrong at s+length: ' + heard.wrong : ''}`;
  check(heard.share >= 0.995, `busy: ${(100 * heard.share).toFixed(2)} % of ${busySeconds} s of played sound is the tune in place${said}`);
  check(heard.cut !== undefined && heard.cut < 1 && (heard.firstWrong < 0 || heard.firstWrong >= 2),
        `busy: the tune starts whole, with no gap in its first 2 s (cut ${(heard.cut || 0).toFixed(1)} ms, first wrong at ${heard.firstWrong} s)`);
  check(leads.length >= 10 && near >= 0.95, `busy: once it moves, the show's position keeps within 60 ms of the sound heard ` +
        `(${(100 * near).toFixed(1)} % of ${leads.length} samples; ${spread(leads)})`);
  const errors = await page.evaluate('VelunarErrors');
  check(errors.length === 0, `busy: no error logged (${errors.join('; ')})`);
  await page.close();
});

// --- keyboard at the question ------------------------------------------------------------------
const keyCases = [
  { keys: ['Tab', 'Enter'], answer: 'no' },
  { keys: ['Tab', 'Tab', 'Tab', 'Enter'], answer: 'no' },
  { keys: ['Enter'], answer: 'yes' },
  { keys: ['Escape'], answer: 'no', sound: true },
];
for (const c of keyCases) await run(`keys ${c.keys.join(', ')}`, async () => {
  const page = await chrome.page();
  await page.open(`${base}index.html`);
  await page.waitFor(visible('#dialog'), 15000);
  let inside = true;
  for (const k of c.keys) {
    if (k === 'Tab') {
      await page.key(k);
      inside = inside && (await page.evaluate(`document.getElementById('dialog').contains(document.activeElement)`));
    } else {
      await page.key(k);
    }
  }
  const got = await page.waitFor(`document.body.getAttribute('data-answer')`, 5000);
  check(got === c.answer && inside, `keys ${c.keys.join(', ')} at the question: ${got} (want ${c.answer})` +
        (inside ? '' : '; focus left the dialog'));
  if (c.sound) {
    // Escape does not let a page start sound: it plays or the page asks for a click.
    const how = await page.waitFor(`VelunarSound.running() ? 'sound' : ${visible('#sound-prompt')} ? 'prompt' : ''`, 15000);
    check(how, `a start without a click: ${how || 'silent and nothing said'}`);
    if (how === 'prompt') {
      await page.click('#sound-prompt');
      check(await page.waitFor(`VelunarSound.running() && !${visible('#sound-prompt')}`, 5000), 'a click on the prompt starts the sound');
    }
  }
  await page.close();
});

// --- touch ---------------------------------------------------------------------------------------
await run('touch', async () => {
  const page = await chrome.page({ width: 390, height: 844, mobile: true });
  await page.open(`${base}index.html`);
  await page.waitFor(visible('#dialog'), 15000);
  await page.tap('#dialog-no');
  const shown = await page.waitFor(`VelunarPage.showStartedAt >= 0 && ${visible('#canvas')}`, 20000);
  check(shown, 'touch: a tap on No starts the show');
  await page.tap('#canvas');
  check(await page.waitFor(visible('#controls'), 2000), 'touch: a tap on the show brings up the controls');
  if (shots) await page.shot(join(shots, 'phone-390x844-no.png'));
  const gone = await page.waitFor(`!${visible('#controls')}`, 8000);
  check(gone, 'touch: the controls go again by themselves');
  await page.tap('#canvas');
  await page.waitFor(visible('#control-end'), 2000);
  await page.tap('#control-end');
  const ended = await page.waitFor(`${visible('#endcard')} && document.activeElement === document.getElementById('replay')`, 10000);
  check(ended, 'touch: "End show" ends it; the end card has "Play again" focused');
  const again = await page.evaluate(buttonBoxes('#endcard'));
  check(fingerSized(again), `touch: "Play again" is a finger's size (${sizes(again)})`);
  check(await page.evaluate('VelunarPage.screenKeptOn()') === 0, 'touch: the ended show lets the screen sleep again');
  await page.tap('#replay');
  check(await page.waitFor(`${visible('#dialog')} && VelunarPage.showStartedAt < 0`, 15000), 'touch: "Play again" asks again');
  await page.close();
});

// --- the picture on a phone, upright and on its side ---------------------------------------------
async function checkPhone({ width, height, answer }) {
  const name = `${width}x${height} ${answer}`;
  const page = await chrome.page({ width, height, mobile: true });
  await page.open(`${base}index.html`);
  await page.waitFor(visible('#dialog'), 15000);
  const asked = await page.evaluate(buttonBoxes('#dialog'));
  check(fingerSized(asked), `${name}: the question's buttons are a finger's size (${sizes(asked)})`);
  await page.tap(answer === 'yes' ? '#dialog-yes' : '#dialog-no');
  const upright = height > width;
  if (upright) {
    const said = await page.waitFor(`${visible('#turn-hint')} && document.getElementById('turn-hint').innerText`, 3000);
    check(/turn/i.test(said || ''), `${name}: a hint to turn the phone (${said || 'none'})`);
    await page.tap('#turn-hint-close');
    check(await page.waitFor(`!${visible('#turn-hint')}`, 2000), `${name}: the hint closes at a tap`);
  }
  check(await page.waitFor(`VelunarPage.showStartedAt >= 0 && ${visible('#canvas')}`, 20000), `${name}: the show starts`);
  await page.waitFor('VelunarPage.probe().musicMs > 3500', 20000); // boxes in the picture
  const share = await page.evaluate(pictureShare);
  figures.share.push(`${name} ${(100 * share).toFixed(0)} %`);
  await page.tap('#canvas');
  await page.waitFor(visible('#controls'), 2000);
  if (shots) {
    const file = join(shots, `phone-${width}x${height}-${answer}.png`);
    await page.shot(file);
    console.log(`screenshot: ${file}`);
    await page.tap('#canvas'); // the bar again, in case it faded meanwhile
    await page.waitFor(visible('#controls'), 2000);
  }
  const bar = await page.evaluate(buttonBoxes('#controls'));
  const picture = await page.evaluate(`(() => { const r = document.getElementById('canvas').getBoundingClientRect();
    return { top: r.top, left: r.left, right: r.right, bottom: r.bottom }; })()`);
  // One line along the picture's edge: the buttons side by side (turned with the picture or not).
  const inLine = bar.length > 0 && (bar.every((b) => Math.abs(b.top - bar[0].top) < 2) || bar.every((b) => Math.abs(b.left - bar[0].left) < 2));
  const onPicture = bar.every((b) => b.left >= picture.left - 1 && b.right <= picture.right + 1 && b.top >= picture.top - 1 &&
                                     b.bottom <= picture.bottom + 1);
  check(inLine && onPicture && fingerSized(bar), `${name}: the bar lies on the picture in one line, buttons a finger's size (${sizes(bar)})`);
  if (upright) {
    check(answer !== 'yes' || share >= 0.45, `${name}: the picture covers ${(100 * share).toFixed(0)} % of the upright screen`);
  } else {
    check(share >= 0.8 && !(await page.evaluate(visible('#turn-hint'))),
          `${name}: the picture fills the screen on its side (${(100 * share).toFixed(0)} %), no hint to turn it`);
  }
  await page.close();
}
await run('upright phone', () => checkPhone({ width: 390, height: 844, answer: 'yes' }));
await run('phone on its side', () => checkPhone({ width: 844, height: 390, answer: 'no' }));

// --- a gzip host on a slow link ---------------------------------------------------------------------
// Every file goes gzipped (Content-Length the packed size, as static hosts send it),
// the page's script a second late.
function gzipHost(dir, scriptDelayMs) {
  const types = { html: 'text/html', js: 'text/javascript', css: 'text/css', wasm: 'application/wasm' };
  const server = createServer((req, res) => {
    const name = new URL(req.url, 'http://host').pathname.slice(1) || 'index.html';
    let packed;
    try {
      if (!/^[\w.-]+$/.test(name)) throw new Error('no such file');
      packed = gzipSync(readFileSync(join(dir, name)));
    } catch {
      res.writeHead(404).end();
      return;
    }
    const send = () => res.writeHead(200, { 'Content-Type': types[name.split('.').pop()] || 'application/octet-stream',
      'Content-Encoding': 'gzip', 'Content-Length': packed.length, 'Cache-Control': 'no-store' }).end(packed);
    if (name === 'page.js') setTimeout(send, scriptDelayMs); else send();
  });
  return new Promise((ready) => server.listen(0, '127.0.0.1', () => ready(server)));
}
// Every text the loading card shows, in order.
const loadingWatch = `addEventListener('DOMContentLoaded', () => {
  window.VelunarLoadingTexts = [];
  const card = document.getElementById('loading'), keep = () => VelunarLoadingTexts.push(card.textContent);
  keep();
  new MutationObserver(keep).observe(card, { childList: true, characterData: true, subtree: true });
});`;
await run('gzip host', async () => {
  const server = await gzipHost(site, 1500);
  try {
    // 1.6 Mbit/s with 150 ms to the host, as a slow mobile link.
    const page = await chrome.page({ init: loadingWatch, network: { latency: 150, downloadThroughput: 200000, uploadThroughput: 200000 } });
    await page.open(`http://127.0.0.1:${server.address().port}/index.html?answer=no`);
    const early = await page.waitFor(`typeof VelunarPage === 'undefined' && ${visible('#loading')} && document.getElementById('loading').innerText`, 10000);
    check(early, `gzip host: the loading card shows before the page's script (${early || 'nothing shown'})`);
    if (shots) await page.shot(join(shots, 'loading-before-script.png'));
    await page.waitFor(`VelunarPage.showStartedAt >= 0`, 60000);
    const texts = await page.evaluate('VelunarLoadingTexts');
    const counts = texts.map((t) => /(\d+)\s*%/.exec(t)).filter(Boolean).map((m) => Number(m[1]));
    figures.loading = [...new Set(texts)].slice(0, 3).join(' | ') + ` ... ${counts.length} counts, last ${counts[counts.length - 1]} %`;
    check(counts.length >= 2 && counts.every((c, i) => c <= 100 && (i === 0 || c >= counts[i - 1])) && counts[counts.length - 1] === 100,
          `gzip host: the loading count rises to 100 % and never past it (${figures.loading})`);
    await page.close();
  } finally {
    server.close();
  }
});

// --- keys during the show; reduced motion ----------------------------------------------------------
await run('keys in the show', async () => {
  const page = await chrome.page({ media: [{ name: 'prefers-reduced-motion', value: 'reduce' }] });
  await page.open(`${base}index.html`);
  await page.waitFor(visible('#dialog'), 15000);
  const said = await page.evaluate(`document.getElementById('dialog').innerText`);
  check(/flash/i.test(said), `reduced motion: the question says the show flashes (${said.replace(/\s+/g, ' ')})`);
  await page.key('Tab'); // to No
  await page.key('Enter');
  await page.waitFor(`VelunarPage.showStartedAt >= 0 && ${visible('#canvas')}`, 20000);
  const focused = `(document.activeElement && document.activeElement.id || document.activeElement.tagName)`;
  const order = [];
  for (let i = 0; i < 4; ++i) {
    await page.key('Tab');
    await page.waitFor(visible('#controls'), 2000);
    order.push(await page.evaluate(focused));
  }
  const bar = await page.evaluate(`Array.from(document.querySelectorAll('#controls button')).filter((b) => !b.hidden).map((b) => b.id)`);
  const want = [...bar, ...bar].slice(0, 4);
  check(order.join() === want.join(), `keys: Tab brings the bar up on its first button and moves within it (${order.join(', ')}; want ${want.join(', ')})`);
  const after = await page.waitFor(`!${visible('#controls')} && ${focused}`, 15000);
  check(after === 'canvas', `keys: focus returns to the show when the bar fades (${after || 'the bar stayed'})`);
  await page.key('KeyA');
  check(await page.waitFor(`${visible('#controls')} && document.activeElement === document.querySelector('#controls button')`, 2000),
        'keys: another key brings the bar up again, focus on its first button');
  await page.key('Escape');
  check(await page.waitFor(visible('#endcard'), 10000), 'keys: Escape ends the show');
  await page.close();
  const plain = await chrome.page();
  await plain.open(`${base}index.html`);
  await plain.waitFor(visible('#dialog'), 15000);
  check(!(await plain.evaluate(visible('#dialog-flashes'))), 'no reduced motion asked: the question says nothing of flashes');
  await plain.close();
});

// --- no sound device ---------------------------------------------------------------------------------
// A browser that finds no device: its audio context never starts.
const noDevice = `(() => {
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(options) { super(options); Real.prototype.suspend.call(this); }
    resume() { return new Promise(() => {}); }
  };
})();`;
await run('no sound device', async () => {
  const page = await chrome.page({ init: noDevice });

// The sound worker does not load (a host that lacks its files): said in one line, and the show
// goes on silently, its music position moving at real-time pace.
await run('no sound worker', async () => {
  const page = await chrome.page({ init: `{ const W = Worker; window.Worker = function (url) { return new W('missing-' + url); }; }` });
  await page.open(`${base}index.html`);
  await page.waitFor(visible('#dialog'), 15000);
  await page.click('#dialog-no');
  const moved = await page.waitFor(`VelunarPage.probe().musicMs >= 3000 && performance.now() - VelunarSound.startedAt`, 30000);
  const errors = await page.evaluate('VelunarErrors');
  // Up to 3 s of waiting for the sound to start after the click, and some slack.
  check(moved >= 3000 && moved <= 9000 && errors.length === 1 && /sound/.test(errors[0]),
        `no sound worker: said once (${errors.join('; ')}), the music position moves at real-time pace ` +
        `(3 s of music ${moved ? (moved / 1000).toFixed(1) + ' s after the tune started' : 'never reached'})`);
  await page.close();
});
  await page.open(`${base}index.html`);
  await page.waitFor(visible('#dialog'), 15000);
  await page.click('#dialog-no');
  await page.waitFor(`VelunarPage.showStartedAt >= 0`, 20000);
  const said = await page.waitFor(`${visible('#notice')} && document.getElementById('notice').innerText`, 10000);
  check(/sound/i.test(said || '') && !(await page.evaluate(visible('#sound-prompt'))),
        `no sound device: said in one line, no prompt left up (${said || 'nothing said'})`);
  await page.click('#canvas');
  await sleep(500);
  check(!(await page.evaluate(visible('#sound-prompt'))), 'no sound device: a click on the show brings no prompt back');
  const name = await page.accessibleName('#canvas');
  check(name.length > 10, `the canvas has a name for screen readers (${name || 'none'})`);
  await page.close();
});

// --- a page that lacks a call the show makes ---------------------------------------------------
// The show calls the page's objects as they are: one renamed or gone stops it, said on the page.
await run('a call missing', async () => {
  const page = await chrome.page({ init: `addEventListener('DOMContentLoaded', () => { delete VelunarPage.showCanvas; });` });
  await page.open(`${base}index.html?answer=no`);
  const said = await page.waitFor(`${visible('#message')} && document.getElementById('message').innerText`, 30000);
  check(/showCanvas/.test(said || ''), `a call the page lacks stops the show, said on the page (${(said || 'nothing said').replace(/\s+/g, ' ')})`);
  await page.close();
});

// --- dead ends ----------------------------------------------------------------------------------
const deadEnds = [
  { name: 'no WebGL 2', flags: ['--disable-webgl2'], url: `${base}index.html`, words: /WebGL 2/ },
  { name: 'opened as a file', url: `file://${resolve(site)}/index.html`, words: /http/ },
  { name: 'JavaScript off', scriptOff: true, url: `${base}index.html`, words: /JavaScript/ },
];
for (const c of deadEnds) await run(c.name, async () => {
  const browser = c.flags ? launch(c.flags) : chrome;
  const page = await browser.page({ scriptOff: c.scriptOff });
  await page.open(c.url);
  const text = await page.waitFor(`(() => { const t = ${visibleText}; return ${c.words}.test(t) && t; })()`, 10000);
  check(text && !(await page.evaluate(visible('#loading'))), `${c.name}: ${text || 'no word of it'}`);
  await page.close();
  if (browser !== chrome) browser.close();
});

const list = (v, unit) => v.map((x) => x.toFixed(unit === 'ms' ? 0 : 1) + (unit === 'ms' ? ' ms' : '')).join(', ');
console.log(`figure: page load to question ${list(figures.question, 'ms')} (goal <= 1000 ms)`);
console.log(`figure: click to first lit frame ${figures.lit.join(', ')}`);
console.log(`figure: ${list(figures.fps)} frames/s in headless Chromium + SwiftShader`);
if (figures.sound !== undefined) console.log(`figure: ${(100 * figures.sound).toFixed(1)} % of played sound in place`);
if (figures.lead !== undefined) console.log(`figure: ${figures.lead}`);
if (figures.busy !== undefined) console.log(`figure: busy (CPU 6x slower, 300 ms of every second blocked): ${figures.busy}`);
console.log(`figure: the picture's share of a phone's screen: ${figures.share.join('; ')}`);
if (figures.loading) console.log(`figure: the loading card on a gzip host: ${figures.loading}`);
finish(failures ? 1 : 0);
