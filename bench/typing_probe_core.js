// The in-page keystroke-to-paint measure shared by the typing benches (headless Chromium and the
// real window). A capture-phase keydown listener takes the key event's own time stamp and asks
// for the next animation frame; from inside that frame callback it posts a message, which runs
// after the frame's style, layout and paint. Message time minus time stamp is the latency; the
// typed text must be on the cursor line by then. The key counts as handled in a microtask queued
// from the input event, after the editor's own: "busy" leaves out the time the main thread sat
// idle between handling the key and the frame's start. A classic script: it only defines
// window.__typingProbeCore.
(() => {
  const cursorLineText = () => {
    const node = document.getSelection()?.focusNode ?? null;
    const element = node instanceof Element ? node : node?.parentElement;
    return element?.closest('.cm-line')?.textContent ?? '';
  };

  // The idle page's frame interval: the wait for the next frame is part of every key's latency.
  const idleFrames = () =>
    new Promise((done) => {
      const deltas = [];
      let last = performance.now();
      const step = () => {
        const now = performance.now();
        deltas.push(now - last);
        last = now;
        if (deltas.length < 120) requestAnimationFrame(step);
        else done(deltas.slice(1));
      };
      requestAnimationFrame(step);
    });

  // Printable keys are measured, the first `warmup` of them not counted; `text` is what is typed.
  function install({ text, warmup = 0 }) {
    const probe = {
      text,
      samples: [],
      delays: [],
      frames: [],
      busy: [],
      handling: [],
      callbacks: [],
      stamps: [],
      paints: [],
      missing: 0,
      late: 0,
      pending: null,
      count: 0,
    };
    const wall = (t) => performance.timeOrigin + t;
    const painted = new MessageChannel();
    window.addEventListener(
      'input',
      () => {
        const p = probe.pending;
        queueMicrotask(() => {
          if (p && p.handled === undefined) {
            p.handled = performance.now();
            // Asked after the editor's own frame callback, so it runs once the editor has measured.
            requestAnimationFrame(() => {
              p.callbacksDone = performance.now();
            });
          }
        });
      },
      true,
    );
    painted.port1.onmessage = () => {
      const p = probe.pending;
      probe.pending = null;
      if (!p || p.n < warmup) return;
      if (!cursorLineText().endsWith(p.expected)) probe.missing++;
      const now = performance.now();
      probe.samples.push(now - p.t0);
      probe.delays.push(p.start - p.t0);
      probe.frames.push(now - p.frame);
      // Idle until the frame began: the editor was done with the key before the frame started.
      const idle = p.handled !== undefined && p.handled < p.frame ? p.frame - p.handled : 0;
      probe.busy.push(now - p.t0 - idle);
      probe.callbacks.push(p.callbacksDone === undefined ? NaN : p.callbacksDone - p.frame);
      probe.handling.push(p.handled === undefined ? NaN : p.handled - p.start);
      probe.stamps.push(wall(p.t0));
      probe.paints.push(wall(now));
    };
    window.addEventListener(
      'keydown',
      (event) => {
        if (event.key.length !== 1) return;
        if (probe.pending) probe.late++;
        const n = probe.count++;
        let expected = '';
        for (let i = Math.max(0, n - 11); i <= n; i++) expected += probe.text[i % probe.text.length];
        probe.pending = { n, t0: event.timeStamp, start: performance.now(), expected };
        requestAnimationFrame(() => {
          if (probe.pending) probe.pending.frame = performance.now();
          painted.port2.postMessage(null);
        });
      },
      true,
    );
    return probe;
  }

  window.__typingProbeCore = { install, idleFrames, cursorLineText };
})();
