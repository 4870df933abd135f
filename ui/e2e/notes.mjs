#!/usr/bin/env node
// End-to-end checks of the note surface: live preview of headings, the folded front matter, tags
// written into the front matter on save, "[[" completion, undo from a toolbar button, the
// sanitised reading view with its task boxes, and pasted images stored as attachments; against
// `vorn-invoke --listen`. Builds nothing: it needs the built page and vorn-invoke.
//
//   node ui/e2e/notes.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, expectEqual, expectTrue, openPage, outDir, runE2E, shootFailures, sleep, until, watchPage } from './harness.mjs';

// ---- the library's notes, written before the page opens ----

const NOTES = {
  'Heading Note': '# Big Heading\n\nA plain paragraph.\n\n## Second level\n\nLast line.\n',
  'Front Matter Note': '---\nauthor: Ann\nstatus: draft\n---\n\nBody after the block.\n',
  'Tags Note': 'Tags go above this text.\n',
  'Links Note': 'Links to other notes.\n',
  'Reading Note': [
    '# Reading',
    '',
    '[bad link](javascript:alert(1)) and <a href="JaVaScRiPt:alert(2)">raw bad</a> and [good](https://example.com/ok)',
    '',
    '[titled](https://example.com "x&quot;&gt;&lt;img src=x onerror=window.__pwned=1&gt;")',
    '',
    '<abbr title=\'"><img src=x onerror="window.__pwned=2">\'>crafted</abbr>',
    '',
    '- [ ] first task',
    '',
    '> - [ ] quoted task',
    '',
    '```',
    '- [ ] not a task in code',
    '```',
    '',
    '- [ ] after the code',
    '- [X] done already',
    '',
  ].join('\n'),
  'Paste Note': 'Image below:\n',
  'Long Note': Array.from({ length: 20_000 }, (_, i) => `Line ${i + 1} of a long note, with words enough to wrap it somewhere.`).join('\n'),
};

// A 2x1 PNG, so the reading view can show that the image really decoded.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0In+KAAAAEUlEQVR4nGP4z8DwHwyh9H8ARfAH+VGeH0sAAAAASUVORK5CYII=',
  'base64',
);

// ---- page helpers ----

const documentRow = (page, name) =>
  page.locator('.file-tree-node, [role="treeitem"]', { hasText: new RegExp(`^\\s*${name}\\s*$`) }).first();

async function openNote(page, name) {
  await documentRow(page, name).waitFor();
  await documentRow(page, name).dblclick();
  await page.locator('.note-surface .cm-content').first().waitFor();
  await until(`the editor of ${name}`, async () =>
    (await page.locator('.note-surface .document-title-button').first().textContent())?.trim() === name,
  );
}

const editorLines = (page) =>
  page.$$eval('.note-surface .cm-content > .cm-line', (lines) =>
    lines.map((l) => ({ text: l.textContent ?? '', classes: l.className })),
  );

async function save(page, file, predicate, what) {
  await page.keyboard.press('Control+s');
  return until(what, async () => {
    const text = existsSync(file) ? readFileSync(file, 'utf8') : '';
    return predicate(text) ? text : null;
  });
}

await runE2E({ name: 'notes' }, async ({ home, base, token, queue, launch }) => {
  const lib = join(home, 'Notebook');
  mkdirSync(lib, { recursive: true });
  for (const [name, text] of Object.entries(NOTES)) writeFileSync(join(lib, `${name}.md`), text);
  const noteFile = (name) => join(lib, `${name}.md`);

  const context = await launch({ width: 1200, height: 800 });
  const page = await context.newPage();
  shootFailures(page, 'notes-');
  const { errors: pageErrors } = watchPage(page);

  await openPage(page, `${base}#token=${token}`);
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  await documentRow(page, 'Heading Note').waitFor();

  await check('a heading line has its heading class with the marks hidden until the cursor enters it', async () => {
    await openNote(page, 'Heading Note');
    await page.locator('.note-surface .cm-line', { hasText: 'Last line.' }).click();
    const off = await until('heading classes', async () => {
      const lines = await editorLines(page);
      return lines.find((l) => l.classes.includes('cm-vorn-h1')) ? lines : null;
    });
    const h1 = off.find((l) => l.classes.includes('cm-vorn-h1'));
    const h2 = off.find((l) => l.classes.includes('cm-vorn-h2'));
    expectEqual([h1?.text, h2?.text], ['Big Heading', 'Second level'], 'heading texts off the cursor line');
    expectTrue(h1.classes.includes('cm-vorn-preview-line'), `classes: ${h1.classes}`);
    await page.locator('.note-surface .cm-line.cm-vorn-h1').click();
    const on = await until('marks on the cursor line', async () => {
      const lines = await editorLines(page);
      return lines.find((l) => l.text === '# Big Heading') ? lines : null;
    });
    const shown = on.find((l) => l.text === '# Big Heading');
    expectTrue(!shown.classes.includes('cm-vorn-h1'), 'the cursor line keeps the preview class');
    expectTrue(on.some((l) => l.classes.includes('cm-vorn-h2') && l.text === 'Second level'), 'level 2 lost its preview');
  });

  await check('front matter folds away and shows again when the cursor enters it', async () => {
    await openNote(page, 'Front Matter Note');
    await page.locator('.note-surface .cm-line', { hasText: 'Body after the block.' }).click();
    const folded = await editorLines(page);
    expectTrue(!folded.some((l) => /author|status|---/.test(l.text)), `visible: ${JSON.stringify(folded.map((l) => l.text))}`);
    expectTrue(folded.some((l) => l.text === 'Body after the block.'), 'body missing');
    await page.keyboard.press('Control+Home');
    const open = await until('the unfolded block', async () => {
      const lines = await editorLines(page);
      return lines.some((l) => l.text === 'author: Ann') ? lines : null;
    });
    const block = open.filter((l) => l.classes.includes('cm-vorn-frontmatter')).map((l) => l.text);
    expectEqual(block, ['---', 'author: Ann', 'status: draft', '---'], 'front matter lines');
  });

  await check('tags typed in the tags row are written as front matter on Ctrl+S', async () => {
    await openNote(page, 'Tags Note');
    const input = page.locator('.note-surface .tag-input');
    await input.click();
    await input.pressSequentially('alpha');
    await input.press('Enter');
    await input.pressSequentially('two words');
    await input.press('Enter');
    await input.pressSequentially('a,');
    await page.locator('.note-surface .tag-chip', { hasText: 'two words' }).waitFor();
    const text = await save(page, noteFile('Tags Note'), (t) => t.startsWith('---'), 'the front matter on disk');
    expectEqual(text, '---\ntags: [alpha, two words, a]\n---\n\nTags go above this text.\n', 'Tags Note.md');
    await page.getByRole('button', { name: 'Remove tag two words' }).click();
    const after = await save(page, noteFile('Tags Note'), (t) => !t.includes('two words'), 'a tag removed on disk');
    expectEqual(after, '---\ntags: [alpha, a]\n---\n\nTags go above this text.\n', 'Tags Note.md after removing');
  });

  await check('"[[" completion offers note titles and inserts the link', async () => {
    await openNote(page, 'Links Note');
    await page.locator('.note-surface .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type('See [[Head');
    const option = page.locator('.cm-tooltip-autocomplete li', { hasText: 'Heading Note' });
    await option.waitFor();
    const offered = await page.locator('.cm-tooltip-autocomplete li').allTextContents();
    expectEqual(offered[0], 'Heading Note', 'first offer');
    // The list ignores Enter for a moment after it opens or changes, as it does for a person.
    await sleep(250);
    await page.keyboard.press('Enter');
    // The closing brackets were typed in pairs, so the title goes in before them.
    await page.keyboard.press('End');
    await page.keyboard.type(' done');
    const text = await save(page, noteFile('Links Note'), (t) => t.includes(' done'), 'the link on disk');
    expectEqual(text, 'Links to other notes.\nSee [[Heading Note]] done', 'Links Note.md');
    await page.keyboard.press('Control+Home');
    await page.locator('.note-surface .cm-vorn-wikilink', { hasText: 'Heading Note' }).waitFor();
  });

  await check('Ctrl+Z with the focus on a toolbar button undoes the last edit', async () => {
    await openNote(page, 'Links Note');
    await page.locator('.note-surface .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.keyboard.type(' undo me');
    await page.locator('.note-surface .cm-content', { hasText: 'undo me' }).waitFor();
    const print = page.locator('.note-surface').getByRole('button', { name: 'Print' });
    await print.focus();
    expectEqual(await page.evaluate(() => document.activeElement?.getAttribute('aria-label')), 'Print', 'focus');
    await page.keyboard.press('Control+z');
    await until('the edit undone', async () =>
      !((await page.locator('.note-surface .cm-content').textContent()) ?? '').includes('undo me'),
    );
  });

  await check('reading view: javascript: links lose their address, safe links keep it', async () => {
    await openNote(page, 'Reading Note');
    await page.getByRole('button', { name: 'Switch to reading mode' }).click();
    const view = page.locator('.reading-view');
    await view.locator('a', { hasText: 'bad link' }).waitFor();
    const links = await view.locator('a').evaluateAll((as) => as.map((a) => [a.textContent, a.getAttribute('href')]));
    const byText = Object.fromEntries(links);
    expectEqual([byText['bad link'], byText['raw bad'], byText.good], [null, null, 'https://example.com/ok'], 'hrefs');
  });

  await check('reading view: a crafted title attribute cannot create elements', async () => {
    const view = page.locator('.reading-view');
    await view.locator('abbr', { hasText: 'crafted' }).waitFor();
    expectEqual(await view.locator('img').count(), 0, 'img elements in the reading view');
    expectEqual(await page.evaluate(() => window.__pwned ?? null), null, 'script ran');
    const title = await view.locator('abbr').getAttribute('title');
    expectEqual(title, '"><img src=x onerror="window.__pwned=2">', 'the title stays text');
    const titled = await view.locator('a', { hasText: 'titled' }).getAttribute('title');
    expectTrue(titled !== null && titled.includes('<img'), `link title: ${titled}`);
    expectEqual(await page.locator('img[onerror], [onerror]').count(), 0, 'elements with onerror');
  });

  await check('reading view: ticking task boxes writes the right lines, quotes counted and code not', async () => {
    const view = page.locator('.reading-view');
    const boxes = view.locator('input[type="checkbox"]');
    expectEqual(await boxes.count(), 4, 'drawn boxes');
    await boxes.nth(2).click();
    await until('the third box ticked', async () => view.locator('input[data-task-index="2"]').isChecked());
    await boxes.nth(1).click();
    await until('the quoted box ticked', async () => view.locator('input[data-task-index="1"]').isChecked());
    await boxes.nth(3).click();
    await until('the capital X unticked', async () => !(await view.locator('input[data-task-index="3"]').isChecked()));
    const text = await save(page, noteFile('Reading Note'), (t) => t.includes('- [x] after the code'), 'ticks on disk');
    const lines = text.split('\n');
    expectEqual(
      [lines[8], lines[10], lines[13], lines[16], lines[17]],
      ['- [ ] first task', '> - [x] quoted task', '- [ ] not a task in code', '- [x] after the code', '- [ ] done already'],
      'task lines on disk',
    );
    await page.screenshot({ path: join(outDir, 'notes-reading.png') });
    await page.getByRole('button', { name: 'Switch to edit mode' }).click();
  });

  await check('a pasted image is stored in the note\'s attachment folder, linked and shown when reading', async () => {
    await openNote(page, 'Paste Note');
    await page.locator('.note-surface .cm-content').click();
    await page.keyboard.press('Control+End');
    await page.evaluate((bytes) => {
      const file = new File([new Uint8Array(bytes)], 'shot 1.png', { type: 'image/png' });
      const data = new DataTransfer();
      data.items.add(file);
      const event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true });
      document.querySelector('.note-surface .cm-content').dispatchEvent(event);
    }, [...PNG]);
    const folder = join(lib, 'assets', 'Paste Note');
    const stored = await until('the stored image', async () => {
      // An atomic write's hidden temporary file can be there for a moment before its rename.
      const names = existsSync(folder) ? readdirSync(folder).filter((n) => !n.startsWith('.')) : [];
      return names.length > 0 ? names : null;
    });
    expectEqual(stored.length, 1, 'files in the attachment folder');
    expectTrue(/^[A-Za-z0-9_-]{8}-shot 1\.png$/.test(stored[0]), `file name: ${stored[0]}`);
    expectTrue(readFileSync(join(folder, stored[0])).equals(PNG), 'stored bytes differ');
    const link = `![shot 1.png](assets/Paste%20Note/${encodeURIComponent(stored[0])})`;
    // The link goes into the note once its image is stored: save only after it made the tab dirty.
    await page.locator('[role="tab"][aria-selected="true"] .tab-dirty').waitFor();
    const text = await save(page, noteFile('Paste Note'), (t) => t.includes('!['), 'the image link on disk');
    expectEqual(text, `Image below:\n${link}`, 'Paste Note.md');
    await page.getByRole('button', { name: 'Switch to reading mode' }).click();
    const img = page.locator('.reading-view img');
    await img.waitFor();
    await until('the image decoded', async () =>
      img.evaluate((el) => el.complete && el.naturalWidth === 2 && el.src.startsWith('blob:')),
    );
    expectEqual(await img.getAttribute('alt'), 'shot 1.png', 'alt text');
    await page.screenshot({ path: join(outDir, 'notes-pasted-image.png') });
    await page.getByRole('button', { name: 'Switch to edit mode' }).click();
  });

  await check('a long note scrolled to its middle shows the lines there', async () => {
    await openNote(page, 'Long Note');
    const scrolled = await page.evaluate(() => {
      for (let el = document.querySelector('.note-surface .cm-content'); el; el = el.parentElement) {
        const overflow = getComputedStyle(el).overflowY;
        if (el.scrollHeight > el.clientHeight + 10 && (overflow === 'auto' || overflow === 'scroll')) {
          el.scrollTop = el.scrollHeight / 2;
          return true;
        }
      }
      return false;
    });
    expectTrue(scrolled, 'nothing scrolls');
    await page.mouse.move(700, 500);
    await page.mouse.wheel(0, 400);
    const shown = await until('lines from the middle on screen', async () => {
      const numbers = await page.$$eval('.note-surface .cm-line', (lines) => {
        const out = [];
        for (const line of lines) {
          const r = line.getBoundingClientRect();
          const m = /^Line (\d+) /.exec(line.textContent ?? '');
          if (m && r.bottom > 0 && r.top < window.innerHeight) out.push(Number(m[1]));
        }
        return out;
      });
      return numbers.length > 5 ? numbers : null;
    });
    expectTrue(shown[0] > 5_000 && shown[0] < 15_000, `first line on screen: ${shown[0]}`);
  });

  await check('the page ran without script errors', async () => {
    expectEqual(pageErrors, [], 'page errors');
  });
});
