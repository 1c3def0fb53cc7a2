// The page around the show: the question and the end card, full screen (and an
// upright phone's picture), the controls a tap, click or key brings up, the sound
// (Web Audio: web/sound_worker.js renders, web/sound_worklet.js plays), the messages for what keeps the show from
// running, and a probe for tests. The show itself is velunar.js/.wasm, which this
// page loads; its own facts (the question, the message box's numbers, the size of
// velunar.wasm) are written into index.html at build time (web/make_page.cmake).
'use strict';

var VelunarErrors = [];

(function () {
  var params = new URLSearchParams(location.search);
  var answer = (params.get('answer') || '').toLowerCase();
  var still = params.has('still') ? Number(params.get('still')) : -1;
  var fps = params.has('fps') ? Number(params.get('fps')) : 60;
  if (!(still >= 0 && still < 3600)) still = -1;
  if (!(fps >= 1 && fps <= 240)) fps = 60;

  // An element the page is made of; a missing one is a fault of the page, said at once.
  var $ = function (id) {
    var e = document.getElementById(id);
    if (!e) throw new Error('the page has no #' + id);
    return e;
  };
  var facts = JSON.parse($('show-facts').textContent);
  var IDOK = facts.IDOK, IDYES = facts.IDYES, IDNO = facts.IDNO, MB_YESNO = facts.MB_YESNO;
  var stage = $('stage'), canvas = $('canvas'), dialog = $('dialog'), endcard = $('endcard');
  var loading = $('loading'), message = $('message'), notice = $('notice'), soundPrompt = $('sound-prompt');
  var controls = $('controls'), hint = $('turn-hint');

  var runtimeReady = false; // the show's code is loaded and may be called
  var showRunning = false;  // the live show is on the canvas
  var stopped = false;     // a message took the stage: the show is not coming

  // --- words for what goes wrong ---------------------------------------------------
  function logError(text) {
    VelunarErrors.push(String(text));
    if (console && console.warn) console.warn('velunar: ' + text);
  }
  // A dead end: the show cannot run; the page says why and what to do.
  function stopWith(caption, text) {
    stopped = true;
    dialog.hidden = loading.hidden = endcard.hidden = controls.hidden = soundPrompt.hidden = hint.hidden = true;
    $('message-caption').textContent = caption;
    $('message-text').textContent = text;
    message.hidden = false;
    document.body.setAttribute('data-show', 'stopped');
  }
  var noticeTimer = 0;
  function tell(text, seconds) {
    notice.textContent = text;
    notice.hidden = false;
    clearTimeout(noticeTimer);
    noticeTimer = seconds ? setTimeout(function () { notice.hidden = true; }, seconds * 1000) : 0;
  }
  function fault(text) {
    logError(text);
    if (!VelunarPage.showStartedAt || VelunarPage.showStartedAt < 0) stopWith('The show could not start', text);
    else tell('Something went wrong: ' + text, 8);
  }
  window.addEventListener('error', function (e) { fault(e.message || 'a script failed'); });
  window.addEventListener('unhandledrejection', function (e) {
    e.preventDefault();
    fault(String(e.reason && e.reason.message || e.reason));
  });

  // --- sound -------------------------------------------------------------------------
  // One AudioContext, made or resumed inside a click or tap so the browser lets it play.
  var audioContext = null;
  function unlockSound() {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return;
    try {
      if (!audioContext) audioContext = new Context({ sampleRate: 44100, latencyHint: 'playback' });
      if (audioContext.state !== 'running') {
        // Asked inside a click or tap, the sound starts in a moment: the tune waits for it.
        if (!navigator.userActivation || navigator.userActivation.isActive) VelunarSound.holdUntil = performance.now() + 3000;
        audioContext.resume().catch(function () {});
      }
    } catch (e) {
      audioContext = null;
    }
    // The player loads while the show sets up, so it is there when the tune starts.
    if (audioContext && !VelunarSound.playerState) VelunarSound.loadPlayer(audioContext);
  }

  // Made while the question is up, before any click: making a context takes long (a
  // second and more on a busy machine, the audio service starting its output), and
  // made in the click it would hold the show's start back. It waits suspended, and
  // the click resumes it; its player loads meanwhile.
  function prepareSound() {
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context || audioContext) return;
    try {
      audioContext = new Context({ sampleRate: 44100, latencyHint: 'playback' });
    } catch (e) {
      audioContext = null;
    }
    if (audioContext && !VelunarSound.playerState) VelunarSound.loadPlayer(audioContext);
  }

  // Any click, tap or key may let the sound start (the browser decides which count).
  document.addEventListener('pointerdown', function () { if (!VelunarSound.muted) unlockSound(); });
  document.addEventListener('keydown', function () { if (!VelunarSound.muted) unlockSound(); });

  // The show's sound. The show's thread renders none of it: a worker of the page
  // (sound_worker.js) plays the tune, rendering it ahead of the player on the audio
  // thread (sound_worklet.js) that plays it, and both talk without this thread. The
  // show commands the tune here (open, play at a time, stop) and reads, for the
  // frame heard now, the position, state and levels the worker reported of it.
  // While the browser does not let the sound play (no click yet, no Web Audio) the
  // heard frame moves at real-time pace by the page's clock, so the music position
  // still moves; so it does, silently, should the worker fail. The rate, the blocks
  // and the lead are the show's (the page's facts).
  var soundFacts = { soundRate: facts.soundRate, soundBlockFrames: facts.soundBlockFrames,
                     soundLeadFrames: facts.soundLeadFrames, soundPrimeFrames: facts.soundPrimeFrames };
  window.VelunarSound = {
    rate: facts.soundRate,
    wanted: false,     // the show opened a tune
    muted: false,      // the visitor turned the sound off
    timer: 0,
    worker: null,      // the sound worker, made once
    player: null,      // the AudioWorkletNode, once its module is loaded
    gain: null,
    playerState: '',   // '', 'loading', 'ready', 'none'
    generation: 0,     // of the last start commanded
    reports: [],       // per block rendered and not yet passed: { at, frames, generation, sample, playing, levels }
    last: null,        // the last report
    stream: null,      // { frame, at }: the audio frame the player started at, and the worker's frame it played first
    clockFrame: 0,     // the frame heard by the page's clock, while no player plays
    paceAt: 0,
    holdUntil: 0,      // until then the sound is about to start: the page's clock waits
    startedAt: -1,
    failed: false,     // the worker failed: the page's clock stands for the tune
    playMs: 0, playFrame: 0, // the last start, and the page's clock then

    makeWorker: function () {
      if (this.worker) return;
      var self = this;
      this.worker = new Worker('sound_worker.js');
      this.worker.onmessage = function (e) {
        if (e.data.reports) {
          Array.prototype.push.apply(self.reports, e.data.reports);
          self.last = self.reports[self.reports.length - 1];
        } else if (e.data.failed) {
          self.fail(e.data.failed);
        }
      };
      this.worker.onerror = function (e) { e.preventDefault(); self.fail('the worker stopped (' + (e.message || 'it did not load') + ')'); };
    },
    fail: function (why) {
      if (this.failed) return;
      logError('sound: ' + why + '; playing silently');
      this.clockFrame = this.heardFrame();
      this.playFrame = this.clockFrame;
      this.failed = true;
      if (this.gain) this.gain.gain.value = 0;
    },
    // The show opens its tune: `bytes` a copy of it, the worker's to keep.
    open: function (rate, bytes) {
      this.stop();
      if (rate !== this.rate) logError('sound: the show plays at ' + rate + ' Hz, the page at ' + this.rate);
      this.wanted = true;
      this.makeWorker();
      this.worker.postMessage({ open: bytes.buffer, facts: soundFacts }, [bytes.buffer]);
      unlockSound();
      if (audioContext && audioContext.sampleRate !== this.rate)
        logError('sound: the browser runs at ' + audioContext.sampleRate + ' Hz; playing silently');
      this.paceAt = performance.now();
      var self = this;
      this.timer = setInterval(function () { self.fill(); }, 20);
      return true;
    },
    play: function (ms) {
      if (this.startedAt < 0) this.startedAt = performance.now(); // the tune is loaded: the show's clock starts
      this.playMs = ms;
      this.playFrame = this.clockFrame;
      this.worker.postMessage({ play: ms, generation: ++this.generation });
      this.fill();
    },
    stop: function () {
      if (this.timer) { clearInterval(this.timer); this.timer = 0; }
      if (this.wanted) this.worker.postMessage({ stop: 1 });
      this.wanted = false;
      this.reports = [];
      this.clockFrame = this.last ? this.last.at + this.last.frames : 0;
      this.last = null;
      showSoundPrompt(false);
    },
    // The context the sound can play through now, or null.
    context: function () {
      var ctx = this.wanted && audioContext;
      return ctx && ctx.sampleRate === this.rate && ctx.state === 'running' ? ctx : null;
    },
    loadPlayer: function (ctx) {
      var self = this;
      if (!ctx.audioWorklet || typeof AudioWorkletNode === 'undefined') {
        this.playerState = 'none';
        logError('sound: this browser has no AudioWorklet here (a page served over https or from localhost has); playing silently');
        return;
      }
      this.playerState = 'loading';
      this.holdUntil = performance.now() + 3000;
      this.makeWorker(); // its code loads meanwhile
      ctx.audioWorklet.addModule('sound_worklet.js').then(function () {
        self.player = new AudioWorkletNode(ctx, 'velunar-player', { numberOfInputs: 0, outputChannelCount: [2],
                                                                    processorOptions: { primeFrames: facts.soundPrimeFrames } });
        self.player.port.onmessage = function (e) { self.stream = { frame: e.data.startFrame, at: e.data.at }; };
        self.gain = ctx.createGain();
        self.gain.gain.value = self.muted ? 0 : 1;
        self.player.connect(self.gain);
        self.gain.connect(ctx.destination);
        self.playerState = 'ready';
        self.fill();
      }, function (e) {
        self.playerState = 'none';
        logError('sound: the player did not load (' + e + '); playing silently');
      });
    },
    // Hands the player to the worker once it can play; moves the page's clock while
    // nothing plays; asks for a click while the browser holds the sound back.
    fill: function () {
      if (!this.wanted) return;
      var ctx = this.context();
      if (ctx && !this.playerState) this.loadPlayer(ctx);
      var now = performance.now();
      if (ctx && this.playerState === 'ready' && !this.failed) {
        if (!this.linked) {
          // The worker plays on to the player from the frame heard by the page's clock.
          this.linked = true;
          var channel = new MessageChannel();
          this.worker.postMessage({ player: channel.port1 }, [channel.port1]);
          this.player.port.postMessage({ worker: channel.port2 }, [channel.port2]);
        }
        this.paceAt = now;
      } else if (this.wanted && !this.muted && now < this.holdUntil && this.playerState !== 'none') {
        // The sound is a moment away (the context starting after a click, the player's
        // module loading while the show sets up): the tune waits rather than start unheard.
        this.paceAt = now;
      } else if (!this.linked || this.failed) {
        // A sleeping tab does not catch up more than a second; the clock never passes what is rendered.
        var end = this.failed ? Infinity : this.last ? this.last.at + this.last.frames : 0;
        this.clockFrame = Math.min(this.clockFrame + Math.min(now - this.paceAt, 1000) * this.rate / 1000, end);
        this.paceAt = now;
        if (!this.failed) this.worker.postMessage({ clock: Math.floor(this.clockFrame) });
      }
      // Started without a click (Escape at the question): the browser holds the sound back until one.
      var canPlay = !!(window.AudioContext || window.webkitAudioContext) && this.playerState !== 'none';
      showSoundPrompt(showRunning && this.wanted && !this.muted && !ctx && canPlay);
    },
    // The worker's frame heard now.
    heardFrame: function () {
      var ctx = this.context();
      if (this.failed || !this.linked || !ctx || !this.stream) return Math.floor(this.clockFrame);
      return this.stream.at + Math.max(0, Math.round(ctx.currentTime * this.rate) - this.stream.frame);
    },
    // What is heard now, for the show: { current, sample, rendered, playing, levels }
    // (audio_device_web.cpp). Blocks passed are forgotten. A busy page thread takes the
    // worker's reports late: past the last one, the tune has played on as many frames
    // (the player's position moves with every frame rendered, to the end and past it).
    heard: function () {
      var h = this.heardFrame(), r = this.reports;
      if (this.failed) {
        var sample = Math.round(this.playMs * this.rate / 1000) + h - this.playFrame;
        return { current: 1, sample: sample, rendered: sample, playing: 1, levels: null };
      }
      while (r.length > 1 && r[0].at + r[0].frames <= h) r.shift();
      var block = r.length && r[0].at <= h ? r[0] : null, last = this.last;
      var ofLast = !!last && last.generation === this.generation;
      return {
        current: block && block.generation === this.generation ? 1 : 0,
        sample: block ? block.sample + h - (block.at + block.frames) : 0,
        rendered: ofLast ? last.sample : 0,
        playing: ofLast ? last.playing : 1, // a start just commanded plays
        levels: block ? block.levels : null
      };
    },
    setMuted: function (muted) {
      this.muted = muted;
      if (!muted) unlockSound();
      if (this.gain) this.gain.gain.value = muted ? 0 : 1;
      if (this.gain && this.failed) this.gain.gain.value = 0;
      $('control-sound').textContent = muted ? 'Sound on' : 'Sound off';
      this.fill();
    },
    running: function () { return !!(this.context() && this.playerState === 'ready' && this.wanted && !this.failed); }
  };
  soundPrompt.onclick = function () { VelunarSound.setMuted(false); };

  // --- the sound prompt; a sound that never starts ------------------------------------
  // The prompt asks for the click the browser wants before it plays. When the sound
  // has not started some seconds after one (no sound device, or the browser keeps it
  // off for good), the prompt would do nothing: one line says so instead.
  var NoSoundSeconds = 3;
  var gestureAt = -1, noSoundDevice = false;
  function showSoundPrompt(shown) {
    if (shown && !noSoundDevice && gestureAt >= 0 && performance.now() - gestureAt > NoSoundSeconds * 1000) {
      noSoundDevice = true;
      tell('No sound device answers: the show plays silently.', 8);
    }
    soundPrompt.hidden = !shown || noSoundDevice;
  }
  function gesture(e) {
    // The browser lets sound start on these, not on Escape.
    if (e.type === 'keydown' && (e.key === 'Escape' || e.repeat)) return;
    gestureAt = performance.now();
  }
  document.addEventListener('pointerdown', gesture, true);
  document.addEventListener('keydown', gesture, true);

  // --- full screen -------------------------------------------------------------------
  var fullscreenApi = !!(stage.requestFullscreen || stage.webkitRequestFullscreen);
  var leavingOnPurpose = false;
  function inFullscreen() { return !!(document.fullscreenElement || document.webkitFullscreenElement); }
  // A promise of 1 when full screen came, 0 when the browser refused it (said so).
  function askFullscreen() {
    var request = stage.requestFullscreen || stage.webkitRequestFullscreen;
    var refused = function () { tell('Full screen is not available here: the show goes on in the page.', 5); return 0; };
    try {
      var p = request ? request.call(stage) : Promise.reject();
      return (p && p.then ? p : Promise.resolve()).then(function () { return 1; }, refused);
    } catch (e) { return Promise.resolve(refused()); }
  }

  // --- an upright phone ----------------------------------------------------------------
  // After Yes the screen is turned to landscape where the browser allows it (in full
  // screen); elsewhere the picture lies on its side and fills the screen, and a hint
  // says to turn the phone. After No the picture takes the full width, with the hint.
  var upright = window.matchMedia('(orientation: portrait) and (pointer: coarse)');
  var hintTimer = 0;
  function hintTurn(text) {
    hint.querySelector('span').textContent = text;
    hint.hidden = false;
    clearTimeout(hintTimer);
    hintTimer = setTimeout(hideHint, 10000);
  }
  function hideHint() { hint.hidden = true; clearTimeout(hintTimer); }
  $('turn-hint-close').onclick = hideHint;
  upright.addEventListener('change', function () { if (!upright.matches) hideHint(); });
  // The hint goes when the screen turns (the browser turned it, or the visitor did).
  function fitUpright(yes, fullscreen) {
    if (!upright.matches) return;
    if (!yes) { hintTurn('Turn your phone on its side for a larger picture.'); return; }
    stage.classList.add('turned'); // lies on its side as long as the screen stands upright
    hintTurn('The picture lies on its side to fill the screen: turn your phone to watch it.');
    fullscreen.then(function (full) {
      if (full && screen.orientation && screen.orientation.lock) return screen.orientation.lock('landscape');
    }).catch(function () {});
  }
  function leaveFullscreen() {
    var exit = document.exitFullscreen || document.webkitExitFullscreen;
    if (inFullscreen() && exit) { try { var p = exit.call(document); if (p && p.catch) p.catch(function () {}); } catch (e) {} }
  }
  function closeShow() { if (showRunning && runtimeReady) Module._VelunarRequestClose(); }
  // Leaving full screen the browser's way (it takes Escape for that) ends the show too.
  function onFullscreenChange() {
    $('control-fullscreen').textContent = inFullscreen() ? 'Leave full screen' : 'Full screen';
    if (!inFullscreen() && !leavingOnPurpose) closeShow();
    leavingOnPurpose = false;
  }
  document.addEventListener('fullscreenchange', onFullscreenChange);
  document.addEventListener('webkitfullscreenchange', onFullscreenChange);

  // --- the screen kept on while the show plays ------------------------------------------
  // Phones dim and lock after ~30 s without a touch; the Screen Wake Lock API keeps
  // the screen on. The browser drops the lock whenever the page is hidden: it is
  // taken again when the page shows. Without the API the screen does as it likes.
  var wakeLock = null, wakeLockAsked = false;
  function keepScreenOn(on) {
    if (!on) {
      if (wakeLock) wakeLock.release().catch(function () {});
      wakeLock = null;
      return;
    }
    if (wakeLock || wakeLockAsked || !navigator.wakeLock || document.visibilityState !== 'visible') return;
    wakeLockAsked = true;
    navigator.wakeLock.request('screen').then(function (lock) {
      wakeLockAsked = false;
      if (!showRunning) { lock.release().catch(function () {}); return; }
      wakeLock = lock;
      lock.addEventListener('release', function () { if (wakeLock === lock) wakeLock = null; });
    }, function () { wakeLockAsked = false; });
  }
  document.addEventListener('visibilitychange', function () { if (showRunning) keepScreenOn(true); });

  // --- a lost WebGL context ------------------------------------------------------------
  // The browser may take the graphics away (memory, a GPU reset); the show stops
  // drawing, resets its device once they are back, and goes on where the music is.
  canvas.addEventListener('webglcontextlost', function (e) {
    e.preventDefault(); // the browser gives the context back only when asked this way
    if (showRunning) tell('The browser took the graphics away; the show goes on as soon as it gives them back.', 0);
  });
  canvas.addEventListener('webglcontextrestored', function () { notice.hidden = true; });

  // --- the controls a tap, click or key brings up ---------------------------------------
  // It stays longer for keys (one at a time through its buttons) than for a tap.
  // Focus never stays on a bar that goes: it returns to the show.
  var controlsTimer = 0;
  function revealControls(seconds) {
    if (!showRunning) return;
    controls.hidden = false;
    controls.classList.remove('fading');
    clearTimeout(controlsTimer);
    controlsTimer = setTimeout(function () {
      controls.classList.add('fading');
      controlsTimer = setTimeout(hideControls, 1000);
    }, (seconds || 3) * 1000);
  }
  function hideControls() {
    clearTimeout(controlsTimer);
    if (controls.contains(document.activeElement)) canvas.focus();
    controls.hidden = true;
    controls.classList.remove('fading');
  }
  $('control-fullscreen').hidden = !fullscreenApi;
  $('control-end').onclick = closeShow;
  $('control-fullscreen').onclick = function () {
    if (inFullscreen()) { leavingOnPurpose = true; leaveFullscreen(); } else askFullscreen();
    revealControls();
  };
  $('control-sound').onclick = function () { VelunarSound.setMuted(!VelunarSound.muted); revealControls(); };
  stage.addEventListener('pointerdown', function (e) {
    if (e.target === canvas || controls.contains(e.target)) revealControls();
  });
  // Keys during the show: any but Escape (which ends it) brings the bar up with focus
  // on its first button; Tab then moves within the bar; Enter or Space takes a button.
  var modifierKeys = ['Shift', 'Control', 'Alt', 'Meta', 'AltGraph', 'CapsLock'];
  document.addEventListener('keydown', function (e) {
    if (!showRunning || pending || e.key === 'Escape' || modifierKeys.indexOf(e.key) >= 0) return;
    if (e.ctrlKey || e.altKey || e.metaKey) return; // the browser's own shortcuts
    var buttons = visibleButtons(controls);
    var at = controls.hidden ? -1 : buttons.indexOf(document.activeElement);
    revealControls(6);
    if (at < 0) {
      e.preventDefault(); // the key that brings the bar up takes no button
      buttons[0].focus();
    } else if (e.key === 'Tab') {
      e.preventDefault();
      buttons[(at + (e.shiftKey ? buttons.length - 1 : 1)) % buttons.length].focus();
    }
  });

  // --- the page's modal cards: focus stays inside, Enter acts on the focused button ---
  function visibleButtons(card) {
    return Array.prototype.filter.call(card.querySelectorAll('button'), function (b) { return !b.hidden; });
  }
  function openCard() { return !dialog.hidden ? dialog : !endcard.hidden ? endcard : null; }
  document.addEventListener('keydown', function (e) {
    var card = openCard();
    if (!card || e.key !== 'Tab') return;
    var buttons = visibleButtons(card);
    if (!buttons.length) return;
    var at = buttons.indexOf(document.activeElement);
    var next = at < 0 ? 0 : (at + (e.shiftKey ? buttons.length - 1 : 1)) % buttons.length;
    e.preventDefault();
    buttons[next].focus();
  }, true);

  // --- the question --------------------------------------------------------------------
  // The first question goes up as soon as the page is there; the show, once it has
  // loaded and asks, takes the answer given meanwhile.
  var pending = null; // { type, done } of the question on screen
  var given = 0;      // an answer to the first question, given before the show asked
  function answerDialog(code) {
    var q = pending;
    if (!q) return;
    if (q.type === MB_YESNO) VelunarPage.answeredAt = performance.now();
    if (q.type === MB_YESNO) unlockSound(); // inside the click: the tune may start
    if (code === IDYES) fitUpright(true, askFullscreen());
    else if (q.type === MB_YESNO) fitUpright(false);
    dialog.hidden = true;
    pending = null;
    if (q.type === MB_YESNO) document.body.setAttribute('data-answer', code === IDYES ? 'yes' : 'no');
    if (!showRunning && !stopped && !VelunarPage.finished) loading.hidden = false;
    if (q.done) q.done(code); else given = code;
  }
  function openDialog(text, caption, type, done) {
    $('dialog-caption').textContent = caption;
    $('dialog-text').textContent = text;
    $('dialog-yes').hidden = $('dialog-no').hidden = type !== MB_YESNO;
    $('dialog-ok').hidden = type === MB_YESNO;
    pending = { type: type, done: done };
    loading.hidden = true;
    dialog.hidden = false;
    (type === MB_YESNO ? $('dialog-yes') : $('dialog-ok')).focus();
  }
  $('dialog-yes').onclick = function () { answerDialog(IDYES); };
  $('dialog-no').onclick = function () { answerDialog(IDNO); };
  $('dialog-ok').onclick = function () { answerDialog(IDOK); };
  document.addEventListener('keydown', function (e) {
    if (!pending) return;
    if (e.key === 'Escape') {
      e.preventDefault();
      answerDialog(pending.type === MB_YESNO ? IDNO : IDOK);
    } else if (e.key === 'Enter' && visibleButtons(dialog).indexOf(document.activeElement) < 0) {
      // A focused button takes Enter itself (its click); elsewhere Enter is the first button.
      e.preventDefault();
      answerDialog(pending.type === MB_YESNO ? IDYES : IDOK);
    }
  }, true);

  window.VelunarPage = {
    stillSeconds: still,
    stillFps: fps,
    frames: 0,
    questionShownAt: -1,
    answeredAt: -1,
    showStartedAt: -1,
    finished: false,

    // A message box: MB_YESNO or MB_OK; done(IDYES/IDNO/IDOK).
    ask: function (text, caption, type, done) {
      if (type === MB_YESNO && (answer === 'yes' || answer === 'no')) {
        loading.hidden = true;
        this.questionShownAt = performance.now();
        done(answer === 'yes' ? IDYES : IDNO);
        return;
      }
      if (type === MB_YESNO && given) { var code = given; given = 0; done(code); return; }
      if (type === MB_YESNO && pending && !pending.done) { pending.done = done; return; }
      if (type === MB_YESNO && this.questionShownAt < 0) this.questionShownAt = performance.now();
      openDialog(text, caption, type, done);
    },
    showCanvas: function (width, height, fullscreen) {
      loading.hidden = true;
      canvas.classList.add('shown');
      canvas.focus();
      showRunning = still < 0;
      this.showStartedAt = performance.now();
      if (showRunning) keepScreenOn(true);
    },
    hideCanvas: function () { canvas.classList.remove('shown'); },
    // The show returned: the live show leaves full screen and shows the end
    // card over its last frame; a still stays as it is.
    ended: function (isStill) {
      showRunning = false;
      keepScreenOn(false);
      this.finished = true;
      VelunarSound.stop();
      if (audioContext) audioContext.suspend().catch(function () {});
      leaveFullscreen();
      hideControls();
      hideHint();
      stage.classList.remove('turned');
      loading.hidden = notice.hidden = true;
      $('about').textContent = 'Velunar ' + Module.UTF8ToString(Module._VelunarVersionText()) + ' \u00b7 MIT licence, the Velunar authors \u00b7 LICENSE.txt';
      if (!isStill && !stopped) { endcard.hidden = false; $('replay').focus(); }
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
        musicMs: runtimeReady ? Module._VelunarMusicPosition() : -1,
        frames: this.frames, sound: VelunarSound.running(), now: performance.now(),
        tuneStartedAt: VelunarSound.startedAt,
        questionShownAt: this.questionShownAt, answeredAt: this.answeredAt, showStartedAt: this.showStartedAt,
        finished: !!this.finished, errors: VelunarErrors.slice()
      };
    },
    // For tests: 1 while the screen is kept on.
    screenKeptOn: function () { return wakeLock && !wakeLock.released ? 1 : 0; },
    // For tests: the shown frame as a PNG data URL.
    frameDataUrl: function () { return canvas.toDataURL('image/png'); }
  };

  $('replay').onclick = function () { location.reload(); };

  // --- loading the show ----------------------------------------------------------------
  function hasWebGL2() {
    var gl = null;
    try { gl = document.createElement('canvas').getContext('webgl2'); } catch (e) {}
    var lose = gl && gl.getExtension('WEBGL_lose_context');
    if (lose) lose.loseContext(); // only a look: the show makes its own
    return !!gl;
  }
  // The show's code, fetched here so the page can count its bytes and catch a failed
  // fetch. The count is of unpacked bytes against the size known at build time, so it
  // is right whether the host sends it plain, gzipped or as brotli.
  function fetchShow(imports, receive) {
    fetch('velunar.wasm', { credentials: 'same-origin' }).then(function (response) {
      if (!response.ok) throw new Error('velunar.wasm: HTTP ' + response.status);
      var total = facts.wasmBytes;
      if (!response.body || !response.body.getReader) return response.arrayBuffer();
      var reader = response.body.getReader(), parts = [], got = 0;
      function pump() {
        return reader.read().then(function (r) {
          if (r.done) {
            var bytes = new Uint8Array(got), at = 0;
            parts.forEach(function (p) { bytes.set(p, at); at += p.length; });
            return bytes.buffer;
          }
          parts.push(r.value);
          got += r.value.length;
          loading.textContent = 'Loading\u2026 ' + Math.min(100, Math.floor(100 * got / total)) + ' %';
          return pump();
        });
      }
      return pump();
    }).then(function (bytes) {
      loading.textContent = 'Starting\u2026';
      return WebAssembly.instantiate(bytes, imports);
    }).catch(function (e) {
      stopWith('The show could not load', 'Fetching or starting velunar.wasm failed (' + (e && e.message || e) +
               '). Check the connection and reload the page.');
    }).then(function (result) {
      if (!result) return;
      // The show's main routine may start in here: what it throws is a fault of the page or the show.
      try { receive(result.instance, result.module); } catch (e) { fault(String(e && e.message || e)); }
    });
    return {};
  }

  window.Module = {
    canvas: canvas,
    print: function (text) { if (console && console.log) console.log(text); },
    printErr: function (text) { logError(text); },
    instantiateWasm: fetchShow,
    onRuntimeInitialized: function () { runtimeReady = true; },
    onAbort: function (what) { stopWith('The show stopped', String(what)); }
  };

  if (location.protocol === 'file:') {
    stopWith('Open the show from a web server',
             'The browser does not let a page opened as a file load the show. Serve this folder over http, ' +
             'e.g. tools/run-web.sh in the project, or python3 -m http.server in the folder, and open ' +
             'http://127.0.0.1:8000/ there.');
    return;
  }
  if (!window.WebAssembly) {
    stopWith('The show needs WebAssembly', 'This browser cannot run WebAssembly. Open the page in a current browser.');
    return;
  }
  loading.textContent = still >= 0 ? 'Preparing the frame\u2026' : 'Loading\u2026';
  if (still < 0 && answer !== 'yes' && answer !== 'no') {
    VelunarPage.questionShownAt = performance.now();
    openDialog(facts.question, facts.caption, MB_YESNO, null);
  } else {
    loading.hidden = false;
  }
  // A look for WebGL 2 takes a context of its own (a fifth of a second on a software
  // renderer): only once the question is up, and the show loads only where it can run.
  setTimeout(function () {
    if (!hasWebGL2()) {
      stopWith('The show needs WebGL 2',
               'This browser has no WebGL 2, or has it turned off. Open the page in a current Firefox, Chrome, ' +
               'Edge or Safari, with hardware acceleration on.');
      return;
    }
    var script = document.createElement('script');
    script.src = 'velunar.js';
    script.onerror = function () {
      stopWith('The show could not load', 'Fetching velunar.js failed. Check the connection and reload the page.');
    };
    document.body.appendChild(script);
    if (still < 0 && answer !== 'yes' && answer !== 'no') setTimeout(prepareSound, 0); // the question is up
  }, 0);
})();
