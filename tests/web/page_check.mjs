// Opens the built page in headless Chromium over its DevTools protocol and
// checks the show as a viewer would see it. The protocol runs over a pipe
// (--remote-debugging-pipe: JSON messages ending in a zero byte), so any Node.js
// from 18 on will do.
//
//   node page_check.mjs URL [--seconds S] [--still T --out FILE.png]
//
// Live (?answer=no): black while the show warms up, then lit boxes, then after
// the first event (7.0 s of music) the face over the town; the music position
// advances; the page logged no error. Prints the figures (load to question,
// frames per second). Still: waits for the held frame and writes it as PNG.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const args = process.argv.slice(2);
const url = args[0];
const opt = (name, dflt) => { const i = args.indexOf(name); return i >= 0 ? args[i + 1] : dflt; };
const seconds = Number(opt('--seconds', '10'));
const stillOut = opt('--out', '');
const chromium = process.env.CHROMIUM || 'chromium';

const profile = mkdtempSync(join(tmpdir(), 'velunar-chromium-'));
const browser = spawn(chromium, [
  '--headless=new', '--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
  '--autoplay-policy=no-user-gesture-required', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run', '--mute-audio', `--user-data-dir=${profile}`, '--window-size=1280,720',
  '--remote-debugging-pipe', 'about:blank'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
let browserLog = '';
browser.stderr.on('data', (d) => { browserLog = (browserLog + d).slice(-2000); });
browser.on('exit', (c) => { console.log(`FAIL chromium ended (${c}): ${browserLog.slice(-400)}`); finish(1); });

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}
function finish(code) {
  browser.removeAllListeners('exit');
  try { browser.kill('SIGKILL'); } catch {}
  try { rmSync(profile, { recursive: true, force: true }); } catch {}
  process.exit(code);
}
setTimeout(() => { console.log('FAIL the check ran out of time'); finish(1); }, (seconds + 90) * 1000);

let nextId = 1;
const pending = new Map();
const logged = [];
function onMessage(text) {
  const msg = JSON.parse(text);
  if (msg.id && pending.has(msg.id)) {
    const { resolve, reject } = pending.get(msg.id);
    pending.delete(msg.id);
    msg.error ? reject(new Error(JSON.stringify(msg.error))) : resolve(msg.result);
  } else if (msg.method === 'Runtime.exceptionThrown') {
    logged.push('exception: ' + (msg.params.exceptionDetails.exception?.description || msg.params.exceptionDetails.text));
  } else if (msg.method === 'Runtime.consoleAPICalled' && (msg.params.type === 'error' || msg.params.type === 'warning')) {
    logged.push(`console.${msg.params.type}: ` + msg.params.args.map((a) => a.value ?? a.description).join(' '));
  } else if (msg.method === 'Log.entryAdded' && process.env.VELUNAR_WEB_VERBOSE) {
    console.log(`log ${msg.params.entry.level}: ${msg.params.entry.text}`);
  } else if (msg.method === 'Log.entryAdded' && msg.params.entry.level === 'error') {
    logged.push('log: ' + msg.params.entry.text);
  }
}
let received = '';
browser.stdio[4].setEncoding('utf8');
browser.stdio[4].on('data', (d) => {
  received += d;
  for (let end = received.indexOf('\0'); end >= 0; end = received.indexOf('\0')) {
    onMessage(received.slice(0, end));
    received = received.slice(end + 1);
  }
});
function send(method, params = {}, sessionId) {
  const id = nextId++;
  browser.stdio[3].write(JSON.stringify({ id, method, params, sessionId }) + '\0');
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject }));
}

const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
await send('Runtime.enable', {}, sessionId);
await send('Log.enable', {}, sessionId);
const evaluate = async (expr) =>
  (await send('Runtime.evaluate', { expression: expr, returnByValue: true, awaitPromise: true }, sessionId)).result.value;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

await send('Page.enable', {}, sessionId);
await send('Page.navigate', { url }, sessionId);

if (stillOut) {
  for (;;) {
    if ((await evaluate(`document.body && document.body.getAttribute('data-show')`)) === 'still') break;
    await sleep(500);
  }
  const data = await evaluate(`VelunarPage.frameDataUrl()`);
  writeFileSync(stillOut, Buffer.from(data.split(',')[1], 'base64'));
  const errors = await evaluate(`VelunarErrors`);
  check(errors.length === 0 && logged.length === 0, `no error logged (${[...errors, ...logged].join('; ')})`);
  console.log(`still written: ${stillOut}`);
  finish(failures ? 1 : 0);
}

// Cells of the 64x36 probe grid (20x20 pixels each of the 1280x720 frame).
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
const start = Date.now();
let shownAt = -1;
while (Date.now() - start < (seconds + 30) * 1000) {
  const p = await evaluate(`typeof VelunarPage !== 'undefined' && VelunarPage.probe()`);
  if (p && p.showStartedAt >= 0) {
    if (shownAt < 0) shownAt = Date.now();
    samples.push({
      music: p.musicMs, frames: p.frames, wall: Date.now(), show: p.musicMs,
      all: cellMean(p, 0, 0, 64, 36), sky: cellMean(p, 0, 0, 64, 27), town: cellMean(p, 0, 30, 64, 35),
      beard: cellMedian(p, 29, 19, 38, 27), probe: p,
    });
    // Frames to look at by eye: VELUNAR_WEB_FRAMES=DIR keeps each sampled frame as a PNG.
    if (process.env.VELUNAR_WEB_FRAMES) {
      const data = await evaluate(`VelunarPage.frameDataUrl()`);
      writeFileSync(join(process.env.VELUNAR_WEB_FRAMES, `frame-${String(p.musicMs).padStart(6, '0')}.png`),
                    Buffer.from(data.split(',')[1], 'base64'));
    }
    if (p.musicMs >= seconds * 1000) break;
  }
  await sleep(200);
}
const first = samples[0], last = samples[samples.length - 1];
const figure = await evaluate(`({q: VelunarPage.questionShownAt, s: VelunarPage.showStartedAt, sound: VelunarSound.running()})`);
console.log(`figure: page load to question ${figure.q.toFixed(0)} ms (goal <= 1000), show on screen at ${figure.s.toFixed(0)} ms`);
check(samples.length >= 5, `the show ran (${samples.length} samples)`);
if (samples.length >= 5) {
  const fps = (last.frames - first.frames) / ((last.wall - first.wall) / 1000);
  console.log(`figure: ${fps.toFixed(1)} frames/s in headless Chromium + SwiftShader; sound ${figure.sound ? 'Web Audio' : 'silent pace'}`);
  // Phases by music position: the show's timeline follows it.
  const warm = samples.filter((s) => s.show < 1200);
  const boxes = samples.filter((s) => s.show >= 3000 && s.show < 6500);
  // The face flashes up at the first event (7.0 s) and fades again.
  const face = samples.filter((s) => s.show >= 7200);
  check(warm.length > 0 && warm.every((s) => s.all < 1), `black during the warm-up (${warm.map((s) => s.all.toFixed(1)).join(' ')})`);
  // Boxes fall in from above: the sky is lit on the whole, not in every sample.
  const meanSky = boxes.reduce((a, s) => a + s.sky, 0) / Math.max(1, boxes.length);
  check(boxes.length > 0 && meanSky > 3, `lit boxes (sky ${boxes.map((s) => s.sky.toFixed(1)).join(' ')})`);
  check(boxes.length > 0 && boxes.every((s) => s.town > 25), `the town along the bottom (${boxes.map((s) => s.town.toFixed(1)).join(' ')})`);
  const before = boxes.length ? Math.max(...boxes.map((s) => s.beard)) : 999;
  const brightest = face.length ? Math.max(...face.map((s) => s.beard)) : 0;
  check(brightest > 25 && brightest > before + 20,
        `the face after the first event (beard ${face.map((s) => s.beard).join(' ')} vs ${before} before)`);
  check(last.music > first.music + 3000 && samples.every((s, i) => i === 0 || s.music >= samples[i - 1].music),
        `the music position advances (${first.music} -> ${last.music} ms)`);
  check(last.probe.errors.length === 0 && logged.length === 0, `no error logged (${[...last.probe.errors, ...logged].join('; ')})`);
}
finish(failures ? 1 : 0);
