// The game's music in the page: the two MIDI files rendered at build time with the desktop's
// soundfont (tools/music/render-web, as music/*.mp3), decoded with Web Audio and played from
// the decoded samples. The player follows the desktop's: selecting a file starts it from its
// beginning, ten plays in a row; play continues a paused file or starts a finished one (or one
// whose ten plays are over) afresh; pause pauses.
//
// The ten plays are one looping source of exactly one play's samples (the MIDI file's length),
// so they join without a gap, and they are counted on the audio's own clock from when the music
// is heard. While nothing sounds (paused, the plays over) the audio device is let go
// (AudioContext.suspend), which also stops that clock.
//
// Browsers allow sound only after the first click or key: until then the music waits (its time
// does not run), and nothing of it is fetched, so that a visit that stays silent costs no
// music. The first click or key fetches the piece the game has selected (the menu's, 0.55 MB:
// half a second at 10 Mbit/s, and a quarter more to decode), and once that is in, the other one,
// while the first plays. So that the music need not wait for all of that, the file's first
// 64 KB are decoded on their own as soon as they are in and heard at once; the whole piece,
// decoded, takes over at the same point (the two decode to the same samples).
// Without Web Audio, or should anything fail, the game plays in silence.
"use strict";

(() => {
  const PLAYS = 10;
  // The encoder's priming and the decoder's delay at the start of the MP3, at its 16 kHz (lame's
  // 576 samples and an MP3 decoder's 529): browsers that read the LAME tag drop them with the
  // padding at the end, others leave them in the decoded audio.
  const PRIMING_SECONDS = (576 + 529) / 16000;
  const DECODE_RATE = 16000; // the files' own rate: decoded at it, resampled only when heard
  const LEAD_SECONDS = 0.05; // from asking for sound to the start of a play

  // The head of a piece decoded on its own, to be heard while the rest comes: 64 KB is 13 s of
  // the 40 kbit/s files, in 52 ms at 10 Mbit/s.
  const EARLY_BYTES = 65536;
  const SWAP_AHEAD_SECONDS = 0.05; // from the whole piece decoded to its taking over
  const join = (chunks, length) => {
    const all = new Uint8Array(length);
    let at = 0;
    for (const c of chunks) {
      all.set(c, at);
      at += c.length;
    }
    return all;
  };

  const url = (name) => "music/" + name.replace(/^.*\//, "").replace(/\.mid$/i, "") + ".mp3";

  const music = {
    file: null, // {name, lengthMs}
    loaded: false, // a file has been started (the desktop's "music loaded")
    paused: false,
    context: null, // the AudioContext, made on the first click or key
    buffers: new Map(), // the piece's address -> Promise of its decoded AudioBuffer
    earlies: new Map(), // the piece's address -> Promise of its head decoded (or null)
    plays: new Map(), // name@length -> one play's AudioBuffer
    source: null, // the playing (or scheduled) source
    startedAt: 0, // the context's time at which the source's offset 0 of play 1 is heard
    playedBefore: 0, // seconds played before the source began (a paused file continued)
    failed: false,
    generation: 0,
    requested: [], // the music files asked for, for the tests

    // The first click or key: browsers allow sound from here on.
    unlock(event) {
      if (this.failed || !event.isTrusted) return;
      if (!["keydown", "pointerdown", "pointerup", "click", "touchend"].includes(event.type)) return;
      try {
        if (!this.context) {
          const Context = window.AudioContext || window.webkitAudioContext;
          if (!Context) throw new Error("no Web Audio");
          // Music needs no quick reaction: the largest buffers wake the audio thread least.
          try {
            this.context = new Context({ latencyHint: "playback" });
          } catch {
            this.context = new Context(); // a browser that takes no options
          }
          this.sound();
          this.fetchTheRest();
        } else if (this.wanted() && this.context.state !== "running") {
          this.context.resume().catch(() => {});
        }
      } catch (err) {
        this.fail(err);
      }
    },

    fail(err) {
      if (this.failed) return;
      console.warn("nadilka: no music, the game plays in silence:", err);
      this.failed = true;
      this.stopSource();
    },

    // The file's samples, fetched and decoded once (and again after a failure).
    buffer(name) {
      const key = url(name);
      if (!this.buffers.has(key)) {
        const decode = async () => {
          this.requested.push(url(name));
          const response = await fetch(url(name));
          if (!response.ok) throw new Error(url(name) + ": " + response.status);
          const bytes = await this.read(response, (head) => early.resolve(this.decode(head).catch(() => null)));
          early.resolve(null); // the whole came first
          const decoded = await this.decode(bytes);
          this.earlies.delete(key); // from now on the whole is there at once
          return decoded;
        };
        const early = {};
        early.promise = new Promise((resolve) => (early.resolve = resolve));
        this.earlies.set(key, early.promise);
        const decoded = decode();
        decoded.catch(() => {
          this.buffers.delete(key);
          early.resolve(null);
        });
        this.buffers.set(key, decoded);
      }
      return this.buffers.get(key);
    },

    // The first seconds of a piece (decoded from the file's head while the rest comes), or null
    // when the whole was there first or they could not be decoded.
    early(name) { return this.earlies.get(url(name)) || Promise.resolve(null); },

    // The response's bytes; `head` is handed the first EARLY_BYTES of them as soon as they are in.
    async read(response, head) {
      if (!response.body || !response.body.getReader) return response.arrayBuffer();
      const reader = response.body.getReader(), chunks = [];
      let length = 0, headGiven = false;
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        chunks.push(value);
        length += value.length;
        if (!headGiven && length >= EARLY_BYTES) {
          headGiven = true;
          head(join(chunks, length).buffer);
        }
      }
      return join(chunks, length).buffer;
    },

    decode(bytes) {
      const decoder = this.offlineDecoder() || this.context;
      if (!decoder) return Promise.reject(new Error("no Web Audio"));
      return new Promise((resolve, reject) => {
        const promise = decoder.decodeAudioData(bytes, resolve, reject);
        if (promise) promise.catch(reject);
      });
    },

    // Decodes at the files' own rate, which a page's context seldom has; null where a browser
    // runs no offline context at that rate.
    offlineDecoder() {
      try {
        return new (window.OfflineAudioContext || window.webkitOfflineAudioContext)(2, 1, DECODE_RATE);
      } catch {
        return null;
      }
    },

    // One play, made once per file; the decoded whole is let go.
    async playOf(file) {
      const key = file.name + "@" + file.lengthMs;
      if (!this.plays.has(key)) {
        const play = this.onePlay(await this.buffer(file.name), file.lengthMs);
        this.plays.set(key, play);
        this.buffers.set(url(file.name), Promise.resolve(play));
      }
      return this.plays.get(key);
    },

    // Exactly one play: the MIDI file's length, after the priming where the decoder left it in.
    onePlay(decoded, lengthMs) {
      const rate = decoded.sampleRate;
      const frames = Math.max(1, Math.round((lengthMs / 1000) * rate));
      const extra = decoded.length - frames;
      const skip = extra > 0.02 * rate ? Math.min(extra, Math.round(PRIMING_SECONDS * rate)) : 0;
      const play = (this.context || this.offlineDecoder()).createBuffer(decoded.numberOfChannels, frames, rate);
      for (let c = 0; c < decoded.numberOfChannels; ++c)
        play.copyToChannel(decoded.getChannelData(c).subarray(skip, skip + frames), c);
      return play;
    },

    // After the first gesture: the selected piece first (sound() asks for it), then the other,
    // so that "Nová hra" finds the game's piece ready.
    fetchTheRest() {
      if (this.failed || !this.offlineDecoder()) return;
      const first = this.file ? this.buffer(this.file.name) : Promise.resolve();
      const rest = () => {
        for (const name of ["menu.mid", "game.mid"]) this.buffer(name).catch(() => {});
      };
      first.then(rest, rest);
    },

    wanted() { return !this.failed && this.loaded && !this.paused && !this.tenPlaysOver(); },
    lengthSeconds() { return this.file && this.file.lengthMs > 0 ? this.file.lengthMs / 1000 : 0; },
    played() {
      const now = this.source && this.context ? Math.max(0, this.context.currentTime - this.startedAt) : 0;
      return Math.min(this.playedBefore + now, PLAYS * this.lengthSeconds());
    },
    tenPlaysOver() { return this.lengthSeconds() > 0 && this.played() >= PLAYS * this.lengthSeconds() - 1e-3; },

    // bytes: the MIDI file (empty when it could not be read); only its length matters here.
    select(bytes, lengthMs, name) {
      this.file = bytes.length ? { name, lengthMs } : null;
      this.startFromBeginning();
    },

    startFromBeginning() {
      this.loaded = !!this.file;
      this.paused = false;
      this.stopSource();
      this.playedBefore = 0;
      this.sound();
    },

    play() {
      if (!this.file) return;
      if (!this.loaded || this.tenPlaysOver()) {
        this.startFromBeginning();
      } else if (this.paused) {
        this.paused = false;
        this.sound();
      }
    },

    pause() {
      if (!this.loaded || this.paused) return;
      this.paused = true;
      this.sound();
    },

    stopSource() {
      if (!this.source) return;
      this.playedBefore = this.played();
      this.source.onended = null;
      try { this.source.stop(); } catch {}
      this.source.disconnect();
      this.source = null;
    },

    // Makes the audio sound as the state says: the file's source scheduled from where its time
    // stands and the device running, or the device let go.
    async sound() {
      const context = this.context, generation = ++this.generation;
      if (!context || this.failed) return;
      if (!this.wanted()) {
        if (context.state === "running") context.suspend().catch(() => {});
        return;
      }
      if (context.state !== "running") context.resume().catch(() => {});
      if (this.source) return; // a paused source continues where the device stopped
      const file = this.file;
      try {
        // A piece starting from its beginning whose whole is not in yet starts from its head,
        // and the whole takes over where the head has got to.
        const whole = this.playOf(file);
        whole.catch(() => {});
        if (this.playedBefore === 0) {
          const head = await Promise.race([whole.then(() => null), this.early(file.name)]);
          if (head && generation === this.generation && this.wanted() && !this.source) {
            this.soundHead(head, whole);
            return;
          }
        }
        const play = await whole;
        if (generation !== this.generation || !this.wanted() || this.source) return;
        const source = context.createBufferSource();
        source.buffer = play;
        source.loop = true;
        source.connect(context.destination);
        // A MIDI file whose length could not be read: a play lasts as long as its recording.
        if (!(this.file.lengthMs > 0)) this.file.lengthMs = play.duration * 1000;
        const length = this.lengthSeconds();
        const when = context.currentTime + LEAD_SECONDS;
        source.start(when, this.playedBefore % length);
        source.stop(when + PLAYS * length - this.playedBefore);
        source.onended = () => {
          if (this.source !== source) return;
          this.stopSource();
          this.playedBefore = PLAYS * length;
          this.sound(); // the ten plays are over: let the device go
        };
        this.source = source;
        this.startedAt = when;
      } catch (err) {
        this.fail(err);
      }
    },

    // The head of the piece heard at once; the whole piece, once decoded, replaces it at the
    // same point of the play, and from there it is as sound() starts it.
    async soundHead(head, whole) {
      const context = this.context;
      const source = context.createBufferSource();
      source.buffer = head;
      source.connect(context.destination);
      const when = context.currentTime + LEAD_SECONDS;
      source.start(when);
      this.source = source;
      this.startedAt = when;
      this.lastHead = head; // for the tests: the seam
      let play;
      try {
        play = await whole;
      } catch (err) {
        return this.fail(err);
      }
      if (this.source !== source) return; // stopped meanwhile: sound() starts the whole itself
      if (!(this.file.lengthMs > 0)) this.file.lengthMs = play.duration * 1000;
      const length = this.lengthSeconds();
      const swap = Math.max(context.currentTime, when) + SWAP_AHEAD_SECONDS;
      const next = context.createBufferSource();
      next.buffer = play;
      next.loop = true;
      next.connect(context.destination);
      next.start(swap, (swap - this.startedAt) % length);
      next.stop(this.startedAt + PLAYS * length);
      try { source.stop(swap); } catch {}
      next.onended = () => {
        if (this.source !== next) return;
        this.stopSource();
        this.playedBefore = PLAYS * length;
        this.sound(); // the ten plays are over: let the device go
      };
      this.source = next;
    },

    // For the tests: what the player is doing.
    state() {
      return { file: this.file && this.file.name, loaded: this.loaded, paused: this.paused,
        audio: this.context ? this.context.state : "none", sounding: !!this.source && this.context.state === "running",
        failed: this.failed, playedMs: 1000 * this.played(), requested: this.requested.slice() };
    },
  };
  nadilkaPage.music = music;
})();
