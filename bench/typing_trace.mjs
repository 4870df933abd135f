// A Chromium trace of typed keys, shared by the typing benches (TRACE=1): where the renderer's main
// thread and the compositor spend each key, by trace event, own time and time with what runs inside.
// TRACE_CPU=1 counts each event's thread time instead of its wall time: on a loaded machine a
// thread waiting for a core inflates wall times, not thread times.
import { writeFileSync } from 'node:fs';

export async function startTrace(cdp, extra = []) {
  const categories = ['devtools.timeline', 'disabled-by-default-devtools.timeline', 'blink', 'cc', 'v8', 'toplevel', 'gpu', ...extra];
  // TRACE_CATS="a,b": more categories for a closer look (blink.debug, disabled-by-default-...).
  categories.push(...(process.env.TRACE_CATS ?? '').split(',').filter(Boolean));
  await cdp.send('Tracing.start', { traceConfig: { includedCategories: categories, recordMode: 'recordContinuously' }, transferMode: 'ReportEvents' });
}
// A CPU profile of what follows, sampled every 0.2 ms, until `stopProfile`.
export async function startProfile(cdp) {
  await cdp.send('Profiler.enable');
  await cdp.send('Profiler.setSamplingInterval', { interval: 200 });
  await cdp.send('Profiler.start');
}
// The profile since `startProfile`, also written to `file` when one is given.
export async function stopProfile(cdp, file) {
  const { profile } = await cdp.send('Profiler.stop');
  if (file) writeFileSync(file, JSON.stringify(profile));
  return profile;
}
export function stopTrace(cdp) {
  const events = [];
  cdp.on('Tracing.dataCollected', (e) => events.push(...e.value));
  return new Promise((done) => {
    cdp.once('Tracing.tracingComplete', () => done(events));
    cdp.send('Tracing.end');
  });
}
export function printTrace(events, keys) {
  const names = new Map();
  for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') names.set(`${e.pid}:${e.tid}`, e.args.name);
  const byThread = new Map();
  const cpu = Boolean(process.env.TRACE_CPU);
  for (const e of events) {
    if (e.ph !== 'X' || e.dur === undefined) continue;
    if (cpu && e.tdur === undefined) continue;
    const k = `${e.pid}:${e.tid}`;
    if (!byThread.has(k)) byThread.set(k, []);
    byThread.get(k).push(e);
  }
  const selfTimes = (list) => {
    list.sort((a, b) => a.ts - b.ts || b.dur - a.dur);
    const self = new Map();
    const stack = [];
    const label = (e) => {
      const d = e.args?.data;
      if (e.name === 'FunctionCall' && d) return `FunctionCall ${d.functionName || '(anonymous)'} ${(d.url ?? '').split('/').pop()}:${d.lineNumber ?? ''}`;
      if (e.name === 'EventDispatch' && d?.type) return `EventDispatch ${d.type}`;
      return e.name;
    };
    const add = (e, ms) => self.set(label(e), (self.get(label(e)) ?? 0) + ms);
    const whole = new Map();
    for (const e of list) {
      while (stack.length && stack[stack.length - 1].ts + stack[stack.length - 1].dur <= e.ts) stack.pop();
      const parent = stack[stack.length - 1];
      const took = (cpu ? e.tdur : e.dur) / 1000;
      if (parent) add(parent, -took);
      add(e, took);
      // Time with what runs inside, counted once where an event nests in one of the same name.
      if (!stack.some((o) => o.name === e.name)) whole.set(e.name, (whole.get(e.name) ?? 0) + took);
      stack.push(e);
    }
    return [self, whole];
  };
  for (const [k, list] of byThread) {
    const name = names.get(k) ?? k;
    if (!/CrRendererMain|Compositor|VizCompositor|CrGpuMain|RasterWorker/.test(name)) continue;
    const [self, whole] = selfTimes(list);
    const count = Number(process.env.TRACE_TOP ?? 20);
    const top = [...self].sort((a, b) => b[1] - a[1]).slice(0, count);
    const total = top.reduce((s, [, ms]) => s + ms, 0);
    if (total / keys < 0.2) continue;
    console.log(`${name} (${k}), own time per key:`);
    for (const [n, ms] of top) if (ms / keys >= 0.05) console.log(`${(ms / keys).toFixed(2).padStart(8)} ms  ${n}`);
    if (!/CrRendererMain/.test(name)) continue;
    console.log(`${name}, time with what runs inside, per key:`);
    for (const [n, ms] of [...whole].sort((a, b) => b[1] - a[1]).slice(0, count)) console.log(`${(ms / keys).toFixed(2).padStart(8)} ms  ${n}`);
  }
}

