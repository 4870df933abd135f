// Start-up marks and command round trips measured inside the window, reported through the
// diagnostics log as wall-clock milliseconds (performance.timeOrigin + performance.now()), so
// the bench script can subtract the time it started the program. Closes the window when done.
const V = window.__VORN__;
const CMD = 'vorn_has_storage_permission';
const ROUND_TRIPS = 1000;
const wall = (t) => (performance.timeOrigin + t).toFixed(3);
const log = (event, detail) => V.invoke('vorn_diag_log', { event, detail });

const marks = { script: performance.now() };
// The first command goes out as soon as the page's script runs.
const firstAnswer = V.invoke(CMD).then(() => {
  marks.first = performance.now();
});
// First paint: the first animation frame after load (and the one after it, when that frame is
// on screen).
const painted = new Promise((resolve) => {
  const afterLoad = () => {
    marks.load = performance.now();
    requestAnimationFrame(() => {
      marks.raf = performance.now();
      requestAnimationFrame(() => {
        marks.raf2 = performance.now();
        resolve();
      });
    });
  };
  if (document.readyState === 'complete') afterLoad();
  else addEventListener('load', afterLoad, { once: true });
});

// The page's clock moves in steps (1 ms in WebKit), coarser than one round trip. Timing a call
// from one step edge and counting spins of performance.now() after the answer up to the next
// edge places the answer within the step: spins per step are calibrated first.
const nextEdge = () => {
  const a = performance.now();
  let spins = 0;
  let t;
  while ((t = performance.now()) === a) ++spins;
  return [spins, t];
};
const calibrate = () => {
  let [, last] = nextEdge();
  let step = Infinity;
  let spins = 0;
  const rounds = 100;
  for (let i = 0; i < rounds; ++i) {
    const [n, t] = nextEdge();
    step = Math.min(step, t - last);
    spins += n;
    last = t;
  }
  return { step, perStep: spins / rounds };
};

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.ceil(q * sorted.length) - 1)];

(async () => {
  await firstAnswer;
  await painted;
  const fcp = performance.getEntriesByName('first-contentful-paint')[0];
  const nav = performance.getEntriesByType('navigation')[0];
  const m = [
    'origin=' + performance.timeOrigin.toFixed(3),
    'script=' + wall(marks.script),
    'first=' + wall(marks.first),
    'load=' + wall(marks.load),
    'raf=' + wall(marks.raf),
    'raf2=' + wall(marks.raf2),
    'fcp=' + (fcp ? wall(fcp.startTime) : 'none'),
    'response=' + (nav ? wall(nav.responseEnd) : 'none'),
  ];
  await log('bench.start', m.join(' '));

  const clock = calibrate();
  const times = new Float64Array(ROUND_TRIPS);
  const t0 = performance.now();
  for (let i = 0; i < ROUND_TRIPS; ++i) {
    const s = performance.now();
    await V.invoke(CMD);
    times[i] = performance.now() - s;
  }
  const total = performance.now() - t0;
  const sorted = Array.from(times).sort((a, b) => a - b);
  const r = [
    'n=' + ROUND_TRIPS,
    'median=' + quantile(sorted, 0.5).toFixed(4),
    'p99=' + quantile(sorted, 0.99).toFixed(4),
    'max=' + sorted[sorted.length - 1].toFixed(4),
    'mean=' + (total / ROUND_TRIPS).toFixed(4),
    'total=' + total.toFixed(3),
    'clock_step=' + clock.step.toFixed(4),
    'spins_per_step=' + clock.perStep.toFixed(0),
    'below_1ms=' + times.filter((t) => t < 1).length,
  ];
  await log('bench.rtt', r.join(' '));
  await log('bench.rtt_raw', Array.from(times, (t) => t.toFixed(3)).join(','));

  // The same number of round trips, each placed within the clock's step.
  const fine = new Float64Array(ROUND_TRIPS);
  for (let i = 0; i < ROUND_TRIPS; ++i) {
    const [, s] = nextEdge();
    await V.invoke(CMD);
    const q = performance.now();
    const [n] = nextEdge();
    fine[i] = q - s + clock.step * (1 - Math.min(1, n / clock.perStep));
  }
  const fineSorted = Array.from(fine).sort((a, b) => a - b);
  await log(
    'bench.fine',
    'median=' + quantile(fineSorted, 0.5).toFixed(4) + ' p99=' + quantile(fineSorted, 0.99).toFixed(4),
  );
  await log('bench.fine_raw', Array.from(fine, (t) => t.toFixed(4)).join(','));
  await log('bench.done', 'round trips');
  await V.window.destroy();
})().catch((e) => log('bench.error', String(e)));
