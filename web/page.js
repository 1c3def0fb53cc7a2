// The page around the show: the question and the end card, full screen, the
// sound (Web Audio) and a probe for tests. The show itself is velunar.js/.wasm.
'use strict';

var VelunarErrors = [];

(function () {
  var params = new URLSearchParams(location.search);
  var answer = (params.get('answer') || '').toLowerCase();
  var still = params.has('still') ? Number(params.get('still')) : -1;
  var fps = params.has('fps') ? Number(params.get('fps')) : 60;
  if (!(still >= 0 && still < 3600)) still = -1;
  if (!(fps >= 1 && fps <= 240)) fps = 60;

  var IDOK = 1, IDYES = 6, IDNO = 7, MB_YESNO = 4;
  var stage = document.getElementById('stage');
  var canvas = document.getElementById('canvas');
  var dialog = document.getElementById('dialog');
  var endcard = document.getElementById('endcard');
  var loading = document.getElementById('loading');

  function logError(text) {
    VelunarErrors.push(String(text));
    if (console && console.warn) console.warn('velunar: ' + text);
  }
  window.addEventListener('error', function (e) { logError(e.message || 'script error'); });
  window.addEventListener('unhandledrejection', function (e) { logError('unhandled rejection: ' + e.reason); });

  // --- sound -------------------------------------------------------------------
  // One AudioContext, made or resumed inside a click so the browser lets it play.
  var audioContext = null;
  function unlockSound() {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try {
      if (!audioContext) audioContext = new Context({ sampleRate: 44100, latencyHint: 'playback' });
      if (audioContext.state !== 'running') audioContext.resume().catch(function () {});
    } catch (e) {
      audioContext = null;
    }
  }
  document.addEventListener('pointerdown', unlockSound);
  document.addEventListener('keydown', unlockSound);

  window.VelunarSound = {
    node: null,
    timer: 0,
    // Starts pulling `chunk`-frame blocks through render(frames) -> Float32Array of
    // interleaved stereo. Web Audio plays them while its context runs; otherwise
    // a timer pulls them at real-time pace and drops them (the silent output).
    // True when Web Audio is in use.
    startedAt: -1,
    start: function (wantDevice, rate, chunk, render) {
      this.stop();
      if (this.startedAt < 0) this.startedAt = performance.now(); // the tune is loaded: the show's clock starts
      var self = this;
      if (wantDevice) unlockSound();
      var ctx = wantDevice && audioContext && audioContext.sampleRate === rate ? audioContext : null;
      if (wantDevice && audioContext && !ctx) logError('sound: the browser runs at ' + audioContext.sampleRate + ' Hz; playing silently');
      if (ctx) {
        var node = ctx.createScriptProcessor(chunk, 0, 2);
        node.onaudioprocess = function (e) {
          var left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
          var block = render(left.length);
          for (var i = 0; i < left.length; ++i) {
            left[i] = block ? block[2 * i] : 0;
            right[i] = block ? block[2 * i + 1] : 0;
          }
        };
        node.connect(ctx.destination);
        this.node = node;
      }
      var last = performance.now(), owed = 0;
      this.timer = setInterval(function () {
        var now = performance.now();
        if (ctx && ctx.state === 'running') { last = now; owed = 0; return; }
        owed += (now - last) * rate / 1000;
        last = now;
        if (owed > rate) owed = rate; // a sleeping tab does not catch up more than a second
        while (owed >= 1024) { render(1024); owed -= 1024; }
      }, 20);
      return !!ctx;
    },
    stop: function () {
      if (this.node) { this.node.onaudioprocess = null; this.node.disconnect(); this.node = null; }
      if (this.timer) { clearInterval(this.timer); this.timer = 0; }
    },
    running: function () { return !!(this.node && audioContext && audioContext.state === 'running'); }
  };

  // --- the page's side of the show ----------------------------------------------
  var showRunning = false;
  function inFullscreen() { return !!(document.fullscreenElement || document.webkitFullscreenElement); }
  function askFullscreen() {
    var request = stage.requestFullscreen || stage.webkitRequestFullscreen;
    if (!request) return;
    try {
      var p = request.call(stage);
      if (p && p.catch) p.catch(function () {});
    } catch (e) { /* the show runs in the page */ }
  }
  function leaveFullscreen() {
    var exit = document.exitFullscreen || document.webkitExitFullscreen;
    if (inFullscreen() && exit) { try { var p = exit.call(document); if (p && p.catch) p.catch(function () {}); } catch (e) {} }
  }
  // Leaving full screen (the browser takes Escape for that) ends the show too.
  document.addEventListener('fullscreenchange', function () {
    if (!inFullscreen() && showRunning && Module._VelunarRequestClose) Module._VelunarRequestClose();
  });

  window.VelunarPage = {
    stillSeconds: still,
    stillFps: fps,
    frames: 0,
    questionShownAt: -1,
    showStartedAt: -1,
    finished: false,

    // A message box: MB_YESNO or MB_OK; done(IDYES/IDNO/IDOK).
    ask: function (text, caption, type, done) {
      loading.hidden = true;
      if (type === MB_YESNO && (answer === 'yes' || answer === 'no')) {
        this.questionShownAt = performance.now();
        done(answer === 'yes' ? IDYES : IDNO);
        return;
      }
      document.getElementById('dialog-caption').textContent = caption;
      document.getElementById('dialog-text').textContent = text;
      var yes = document.getElementById('dialog-yes'), no = document.getElementById('dialog-no');
      var ok = document.getElementById('dialog-ok');
      yes.hidden = no.hidden = type !== MB_YESNO;
      ok.hidden = type === MB_YESNO;
      function finish(code) {
        unlockSound(); // inside the click: the tune may start
        if (code === IDYES) askFullscreen();
        dialog.hidden = true;
        yes.onclick = no.onclick = ok.onclick = null;
        document.removeEventListener('keydown', onKey, true);
        done(code);
      }
      function onKey(e) {
        if (e.code === 'Escape') { e.preventDefault(); finish(type === MB_YESNO ? IDNO : IDOK); }
        else if (e.code === 'Enter' || e.code === 'NumpadEnter') { e.preventDefault(); finish(type === MB_YESNO ? IDYES : IDOK); }
      }
      yes.onclick = function () { finish(IDYES); };
      no.onclick = function () { finish(IDNO); };
      ok.onclick = function () { finish(IDOK); };
      document.addEventListener('keydown', onKey, true);
      dialog.hidden = false;
      (type === MB_YESNO ? yes : ok).focus();
      if (type === MB_YESNO) this.questionShownAt = performance.now();
    },
    showCanvas: function (width, height, fullscreen) {
      canvas.classList.add('shown');
      canvas.focus();
      showRunning = still < 0;
      this.showStartedAt = performance.now();
    },
    hideCanvas: function () { canvas.classList.remove('shown'); },
    // The show returned: the live show leaves full screen and shows the end
    // card over its last frame; a still stays as it is.
    ended: function (isStill) {
      showRunning = false;
      this.finished = true;
      window.VelunarSound.stop();
      if (audioContext) audioContext.suspend().catch(function () {});
      leaveFullscreen();
      if (!isStill) endcard.hidden = false;
      document.body.setAttribute('data-show', isStill ? 'still' : 'ended');
    },
    // For tests: the shown frame as a grid of luminances (0..255), w x h cells.
    probe: function (w, h) {
      w = w || 64; h = h || 36;
      var small = document.createElement('canvas');
      small.width = w; small.height = h;
      var g = small.getContext('2d');
      g.drawImage(canvas, 0, 0, w, h);
      var px = g.getImageData(0, 0, w, h).data, luma = [];
      for (var i = 0; i < w * h; ++i) luma.push(Math.round(0.299 * px[4 * i] + 0.587 * px[4 * i + 1] + 0.114 * px[4 * i + 2]));
      return {
        luma: luma, width: w, height: h,
        musicMs: Module._VelunarMusicPosition ? Module._VelunarMusicPosition() : -1,
        frames: this.frames, sound: window.VelunarSound.running(), now: performance.now(),
        tuneStartedAt: window.VelunarSound.startedAt,
        questionShownAt: this.questionShownAt, showStartedAt: this.showStartedAt,
        finished: !!this.finished, errors: VelunarErrors.slice()
      };
    },
    // For tests: the shown frame as a PNG data URL.
    frameDataUrl: function () { return canvas.toDataURL('image/png'); }
  };

  document.getElementById('replay').onclick = function () { location.reload(); };

  window.Module = {
    canvas: canvas,
    print: function (text) { if (console && console.log) console.log(text); },
    printErr: function (text) { logError(text); },
    onAbort: function (what) { logError('aborted: ' + what); loading.hidden = false; loading.textContent = 'The show stopped: ' + what; },
    onRuntimeInitialized: function () {
      if (!document.createElement('canvas').getContext('webgl2')) {
        logError('this browser has no WebGL 2');
        loading.hidden = false;
        loading.textContent = 'The show needs a browser with WebGL 2 and Web Audio.';
      }
    }
  };
})();
