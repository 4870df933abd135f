// Keystroke-to-paint in the real window, measured inside the page the same way as
// bench/notes_typing_bench.mjs does it in headless Chromium. Loaded as a module just before the
// page's bundle; bench/notes_typing_window.mjs drives it through X and reads its "ui.bench.*"
// lines from the diagnostics log.
//
// Steps: open "Big Note" from the explorer (DOM events on its row), scroll the editor to the
// middle of the note, log "typing opened"; once the window has the keyboard focus, put the
// cursor at the end of a visible plain line and log "typing ready". The driver then presses End
// and types through xdotool. Every printable key is measured by bench/typing_probe_core.js, the
// headless bench's measure; the first 20 printable keys are not counted. F9 (swallowed here) ends
// the run: the figures go out in batches, then "bench.done".
// Copied beside this file into the page (bench/CMakeLists.txt).
import './typing_probe_core.js';

const V = window.__VORN__;
const log = (event, detail) => V.invoke('vorn_diag_log', { event, detail });
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const WARMUP = 20;
const TEXT = 'the quick brown fox jumps over the lazy dog ';

async function waitFor(find, what, ms = 60_000) {
  const end = performance.now() + ms;
  for (;;) {
    const found = find();
    if (found) return found;
    if (performance.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

const { cursorLineText, idleFrames } = window.__typingProbeCore;

// The smallest step performance.now() moves by.
function clockStep() {
  let step = Infinity;
  for (let i = 0; i < 20; i++) {
    const a = performance.now();
    let b = a;
    while (b === a) b = performance.now();
    step = Math.min(step, b - a);
  }
  return step;
}

let probe = null;

// F9 ends the run; registered before the measure so that it never counts as a key.
function install() {
  window.addEventListener(
    'keydown',
    (event) => {
      if (event.key !== 'F9') return;
      event.preventDefault();
      event.stopImmediatePropagation();
      report().catch((e) => log('bench.error', String(e)));
    },
    true,
  );
  probe = window.__typingProbeCore.install({ text: TEXT, warmup: WARMUP });
}

const fixed = (list, digits) => list.map((v) => v.toFixed(digits)).join(',');

async function report() {
  await sleep(300);
  const batch = 50;
  for (let i = 0; i < probe.samples.length; i += batch) {
    const part = (list, digits = 3) => fixed(list.slice(i, i + batch), digits);
    await log(
      'bench.keys',
      `from=${i} samples=${part(probe.samples)} busy=${part(probe.busy)} delays=${part(probe.delays)} ` +
        `frames=${part(probe.frames)} stamps=${part(probe.stamps)} paints=${part(probe.paints)}`,
    );
  }
  const text = cursorLineText();
  await log(
    'bench.summary',
    `keys=${probe.samples.length} typed=${probe.count} missing=${probe.missing} late=${probe.late} ` +
      `on_line=${text.includes('quick brown fox') ? 1 : 0} clock_step=${clockStep().toFixed(4)}`,
  );
  await log('bench.done', 'typing');
}

(async () => {
  const row = await waitFor(
    () => [...document.querySelectorAll('.file-tree-node, [role="treeitem"]')].find((el) => el.textContent.trim() === 'Big Note'),
    'the note in the explorer',
  );
  row.dispatchEvent(new MouseEvent('click', { bubbles: true }));
  row.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
  const content = await waitFor(() => document.querySelector('.note-surface .cm-content'), 'the editor');
  await sleep(500);
  // Scroll whichever box scrolls the editor to the middle of the note.
  let where = 'nothing scrolls';
  for (let el = document.querySelector('.note-surface .cm-scroller'); el; el = el.parentElement) {
    const overflow = getComputedStyle(el).overflowY;
    if (el.scrollHeight > el.clientHeight + 10 && (overflow === 'auto' || overflow === 'scroll')) {
      el.scrollTop = el.scrollHeight / 2;
      where =
        `${el.className.split(' ')[0]}_at_${Math.round((100 * el.scrollTop) / el.scrollHeight)}% ` +
        `box=${el.clientHeight}/${el.scrollHeight} window=${innerHeight}`;
      break;
    }
  }
  await sleep(500);
  await log('bench.typing', `opened where=${where}`);
  // The driver focuses the window; the cursor goes in once the page has the keyboard focus.
  await waitFor(() => document.hasFocus(), 'the keyboard focus');
  // A plain text line from a third of the way down the visible part of the editor; a short note
  // scrolled to its middle may show none: then from its top.
  const scrollerEl = document.querySelector('.note-surface .cm-scroller');
  let scroller = scrollerEl.getBoundingClientRect();
  const findLine = () => {
    for (let y = scroller.top + scroller.height / 3; y < scroller.bottom - 40; y += 6) {
      const line = document.elementFromPoint(scroller.left + 40, y)?.closest('.cm-line');
      if (!line || line.classList.contains('cm-vorn-preview-line') || line.getBoundingClientRect().top < scroller.top) continue;
      if (/^[a-z]{3}/.test(line.textContent)) return line;
    }
    return null;
  };
  let target = findLine();
  if (!target) {
    scrollerEl.scrollTop = 0;
    await sleep(500);
    scroller = scrollerEl.getBoundingClientRect();
    target = findLine();
  }
  if (!target) throw new Error('no plain line on screen');
  const top = Math.round(target.getBoundingClientRect().top - scroller.top);
  // Without preventScroll WebKit first shows the editor's start, then scrolls the new caret in from
  // above, to the bottom edge.
  content.focus({ preventScroll: true });
  const range = document.createRange();
  range.selectNodeContents(target);
  range.collapse(false);
  const selection = document.getSelection();
  selection.removeAllRanges();
  selection.addRange(range);
  await sleep(500);
  // The idle page's frame interval: the wait for the next frame is part of every key's latency.
  const frames = await idleFrames();
  install();
  const node = document.getSelection()?.focusNode ?? null;
  const cursorLine = (node instanceof Element ? node : node?.parentElement)?.closest('.cm-line');
  const cursorTop = cursorLine ? Math.round(cursorLine.getBoundingClientRect().top - scroller.top) : 'none';
  await log(
    'bench.typing',
    `ready idle_frames=${fixed(frames, 3)} line_top=${top} cursor_top=${cursorTop} of=${Math.round(scroller.height)} line="${target.textContent.slice(0, 24)}"`,
  );
})().catch((e) => log('bench.error', String(e)));
