// Start-up marks of the real page, reported through the diagnostics log as wall-clock
// milliseconds. Loaded as a module just before the page's own bundle: it runs first, and its
// DOMContentLoaded listener runs once the bundle has run. Closes the window when done.
const V = window.__VORN__;
const wall = (t) => (performance.timeOrigin + t).toFixed(3);
const log = (event, detail) => V.invoke('vorn_diag_log', { event, detail });
const marks = { script: performance.now() };

const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));

// A command sent once the bundle has run is answered no earlier than the page's own first one.
const firstAnswer = new Promise((resolve) => {
  addEventListener(
    'DOMContentLoaded',
    () => {
      marks.bundle = performance.now();
      V.invoke('vorn_has_storage_permission').then(() => resolve((marks.first = performance.now())));
    },
    { once: true },
  );
});
// The page's first content: the root element receives children.
const rendered = new Promise((resolve) => {
  const done = () => {
    marks.rendered = performance.now();
    nextFrame().then((t) => resolve((marks.renderedFrame = t)));
  };
  const watch = () => {
    const root = document.getElementById('root');
    if (root && root.firstChild) return done();
    const obs = new MutationObserver(() => {
      if (root.firstChild) {
        obs.disconnect();
        done();
      }
    });
    obs.observe(root, { childList: true });
  };
  if (document.readyState === 'loading') addEventListener('DOMContentLoaded', watch, { once: true });
  else watch();
});
const painted = new Promise((resolve) => {
  addEventListener(
    'load',
    () => {
      marks.load = performance.now();
      nextFrame().then((t) => {
        marks.raf = t;
        return nextFrame().then((t2) => resolve((marks.raf2 = t2)));
      });
    },
    { once: true },
  );
});

(async () => {
  await Promise.all([firstAnswer, rendered, painted]);
  const fcp = performance.getEntriesByName('first-contentful-paint')[0];
  const nav = performance.getEntriesByType('navigation')[0];
  const m = [
    'origin=' + performance.timeOrigin.toFixed(3),
    'script=' + wall(marks.script),
    'bundle=' + wall(marks.bundle),
    'first=' + wall(marks.first),
    'load=' + wall(marks.load),
    'raf=' + wall(marks.raf),
    'raf2=' + wall(marks.raf2),
    'rendered=' + wall(marks.rendered),
    'rendered_frame=' + wall(marks.renderedFrame),
    'fcp=' + (fcp ? wall(fcp.startTime) : 'none'),
    'response=' + (nav ? wall(nav.responseEnd) : 'none'),
  ];
  await log('bench.start', m.join(' '));
  await log('bench.done', 'ui');
  await V.window.destroy();
})().catch((e) => log('bench.error', String(e)));
