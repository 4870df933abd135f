#!/usr/bin/env node
// The page as a user sees it, in both themes: the note editor's faces, the themed controls (search
// box, tag chips, the editor menu, dialog buttons), the contrast of the text tokens, the tree's
// keyboard focus, Escape on confirmations, the small layout habits of the files panel, and a
// picture of every state (onboarding, a note editing and reading, the explorer and its menus, the
// settings pages, each dialog), dark and light, for a person to look at.
// Builds nothing: it needs the built page and vorn-invoke.
//
//   node ui/e2e/looks.mjs      (VORN_INVOKE, CHROMIUM, VORN_PAGE_DIR, VORN_E2E_OUT as for run.mjs)
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { accessibilityProblems, check, expectEqual, expectTrue, openPage, outDir, post, runE2E, settled, shootFailures, sleep, until, untilEqual, watchPage } from './harness.mjs';

const SANS = '"Segoe UI", Inter, Arial, sans-serif';
const MONO = '"JetBrains Mono", "Cascadia Code", Consolas, monospace';

const PLAN = [
  '---',
  'tags: [work, ideas]',
  'status: draft',
  '---',
  '',
  '# Plan for the week',
  '',
  'Prose with `inline code`, a [[Welcome]] link, a [[Missing]] one and [a web link](https://example.org).',
  '',
  '- first item',
  '- [ ] a task',
  '- [x] done task',
  '',
  '> a quote',
  '',
  '```js',
  'const x = 1;',
  '```',
  '',
  '| a | b |',
  '|---|---|',
  '| 1 | 2 |',
  '',
  'The end.',
  '',
].join('\n');

const fileRow = (page, name) =>
  page.locator('.file-tree .file-tree-node', { has: page.locator('.file-tree-label', { hasText: new RegExp(`^${name}$`) }) }).first();

// Computed style properties of the first element matching `selector` (null when there is none).
const styleOf = (page, selector, props) =>
  page.evaluate(
    ([sel, names]) => {
      const el = document.querySelector(sel);
      if (!el) return null;
      const cs = getComputedStyle(el);
      return Object.fromEntries(names.map((n) => [n, cs.getPropertyValue(n).trim()]));
    },
    [selector, props],
  );

// A token's value as a computed colour.
const tokenColours = (page, names) =>
  page.evaluate((list) => {
    const probe = document.body.appendChild(document.createElement('i'));
    const out = {};
    for (const name of list) {
      probe.style.color = `var(${name})`;
      out[name] = getComputedStyle(probe).color;
    }
    probe.remove();
    return out;
  }, names);

// WCAG contrast of two "rgb(...)" colours (alpha ignored: the text tokens are opaque).
function contrast(a, b) {
  const lum = (text) => {
    const [r, g, b2] = text.match(/[\d.]+/g).slice(0, 3).map(Number).map((c) => {
      const s = c / 255;
      return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b2;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const TEXT_TOKENS = ['--text', '--muted', '--accent', '--link-color', '--danger'];
const EDITOR_TOKENS = [
  '--cm-tok-markup', '--cm-tok-heading', '--cm-tok-link', '--cm-tok-atom', '--cm-tok-keyword', '--cm-tok-literal',
  '--cm-tok-string', '--cm-tok-comment', '--cm-tok-type', '--cm-tok-variable', '--cm-tok-invalid',
];
const BACKGROUNDS = ['--bg-main', '--bg-pane', '--bg-panel'];

const THEMES = {
  dark: { accent: 'rgb(126, 168, 255)', fill: 'rgb(59, 107, 214)', panel: 'rgb(32, 36, 44)', border: 'rgb(52, 58, 70)', borderSoft: 'rgb(42, 47, 58)', muted: null },
  light: { accent: 'rgb(58, 102, 189)', fill: 'rgb(58, 102, 189)', panel: 'rgb(255, 255, 255)', border: 'rgb(209, 216, 226)', borderSoft: 'rgb(225, 230, 239)' },
};

// The theme through its stored key and a reload (the toggle lives in the workspace only).
async function useTheme(page, theme) {
  await page.evaluate((t) => localStorage.setItem('vorn.theme', t), theme);
  await page.reload();
  await page.waitForFunction(() => window.__VORN_TEST__ !== undefined);
  await until(`the ${theme} theme`, () => page.evaluate((t) => document.body.classList.contains('light-mode') === (t === 'light'), theme));
}

await runE2E({ name: 'looks' }, async ({ home, base, token, queue, launch }) => {
  const context = await launch({ width: 1280, height: 800 });
  const page = await context.newPage();
  shootFailures(page, 'looks-');
  const { errors, alerts } = watchPage(page, { dismiss: true });
  const shot = (name) => page.screenshot({ path: join(outDir, `looks-${name}.png`) });
  const emit = (event, payload) => post(base, '/harness/emit', { event, payload }, token);
  await openPage(page, `${base}#token=${token}`);

  // ---- onboarding, both themes ----
  // What the accessibility engine finds in each state visited, checked per theme at the end.
  const problems = [];
  // One exception: the component framework's menus hold an empty element that takes the focus
  // when they open (presentational, out of the Tab order); the engine counts it among the entries.
  const frameworkMenuFocus = (p) =>
    p.id === 'aria-required-children' && p.why?.includes('presentational children') && p.targets.every((t) => t.endsWith('-dropdown'));
  const noProblems = async (state) => {
    for (const problem of await accessibilityProblems(page)) if (!frameworkMenuFocus(problem)) problems.push({ state, ...problem });
  };
  await page.getByText('Welcome to Vorn').waitFor();
  await shot('onboarding-dark');
  await noProblems('the onboarding, dark');
  await useTheme(page, 'light');
  await page.getByText('Welcome to Vorn').waitFor();
  await shot('onboarding-light');
  await noProblems('the onboarding, light');
  await useTheme(page, 'dark');

  const lib = join(home, 'Notes');
  await queue('dialog.open', lib);
  await page.getByRole('button', { name: 'Choose Documents Folder' }).click();
  await fileRow(page, 'Welcome').waitFor();
  mkdirSync(join(lib, 'Projects'), { recursive: true });
  writeFileSync(join(lib, 'Projects', 'Plan.md'), PLAN);
  await page.reload();
  await page.waitForFunction(() => window.__VORN_TEST__ !== undefined);
  await fileRow(page, 'Welcome').waitFor();

  await check('notes with front matter open folded at their body (the guide is written with CR LF)', async () => {
    await fileRow(page, 'Welcome').click();
    // The guide's text, once it is in the editor.
    const seen = await until('the guide in the editor', () =>
      page.evaluate(() => {
        const content = document.querySelector('.cm-content');
        const text = content?.textContent ?? '';
        return text.trim() === '' ? null : { folded: document.querySelectorAll('.cm-vorn-frontmatter').length === 0, text };
      }),
    );
    expectTrue(seen.folded && !seen.text.includes('title: Vorn Quillary User Guide'), 'the front matter of the guide shows');
    await fileRow(page, 'Projects').click();
    await fileRow(page, 'Plan').click();
    await page.locator('.document-title-input', { hasText: 'Plan' }).waitFor();
    await page.locator('.cm-content', { hasText: 'Plan for the week' }).waitFor();
    const plan = await page.evaluate(() => document.querySelector('.cm-content').textContent);
    expectTrue(!plan.includes('status: draft') && plan.includes('Plan for the week'), `plan shows: ${plan.slice(0, 60)}`);
  });

  const noteChecks = async (theme) => {
    const t = THEMES[theme];
    await check(`${theme}: prose in the sans face, inline code, code blocks and table rows in the monospace one`, async () => {
      const faces = await page.evaluate(() => {
        const family = (el) => (el ? getComputedStyle(el).fontFamily : null);
        const prose = [...document.querySelectorAll('.cm-line')].find((l) => l.textContent.startsWith('Prose with'));
        return {
          prose: family(prose),
          inline: family(document.querySelector('.cm-vorn-inline-code')),
          block: family(document.querySelector('.cm-line.cm-vorn-code-block:not(.cm-vorn-code-fence)')),
          table: family(document.querySelector('.cm-line.cm-vorn-table-row')),
        };
      });
      expectEqual(faces, { prose: SANS, inline: MONO, block: MONO, table: MONO }, 'font families');
    });
    await check(`${theme}: tag chips on the soft border colour, their "×" a bare glyph inside the chip`, async () => {
      const chip = await page.evaluate(() => {
        const el = document.querySelector('.tag-chip');
        const button = el.querySelector('button');
        const cs = getComputedStyle(el);
        const bs = getComputedStyle(button);
        const a = el.getBoundingClientRect();
        const b = button.getBoundingClientRect();
        return {
          background: cs.backgroundColor,
          radius: cs.borderTopLeftRadius,
          buttonBackground: bs.backgroundColor,
          buttonBorder: bs.borderTopWidth,
          inside: b.left >= a.left && b.right <= a.right + 0.5 && b.top >= a.top - 0.5 && b.bottom <= a.bottom + 0.5,
        };
      });
      expectEqual(chip, { background: t.borderSoft, radius: '10px', buttonBackground: 'rgba(0, 0, 0, 0)', buttonBorder: '0px', inside: true }, 'chip');
    });
    await check(`${theme}: the window's icons are drawn on a grid of their own size and not clipped`, async () => {
      const icons = await page.evaluate(() =>
        [...document.querySelectorAll('svg.tabler-icon')].map((s) => ({
          grid: s.getAttribute('viewBox') === `0 0 ${s.getAttribute('width')} ${s.getAttribute('height')}`,
          overflow: getComputedStyle(s).overflow,
          name: s.getAttribute('class'),
        })),
      );
      expectTrue(icons.length > 20, `${icons.length} icons in the window`);
      expectEqual(icons.filter((i) => !i.grid || i.overflow !== 'visible'), [], 'icons on a scaled grid or clipped');
    });
    await check(`${theme}: wiki-link chips and links in the link colour`, async () => {
      const colours = await page.evaluate(() => ({
        wiki: getComputedStyle(document.querySelector('.cm-vorn-wikilink:not(.cm-vorn-wikilink-unresolved)')).color,
        link: getComputedStyle(document.querySelector('.cm-vorn-link')).color,
      }));
      expectEqual(colours, { wiki: t.accent, link: t.accent }, 'link colours');
    });
    await check(`${theme}: text tokens reach 4.5:1 on the page, pane and panel; editor tokens on the page`, async () => {
      const values = await tokenColours(page, [...TEXT_TOKENS, ...EDITOR_TOKENS, ...BACKGROUNDS]);
      const low = [];
      for (const fg of TEXT_TOKENS) {
        for (const bg of BACKGROUNDS) {
          const ratio = contrast(values[fg], values[bg]);
          if (ratio < 4.5) low.push(`${fg} on ${bg} ${ratio.toFixed(2)}`);
        }
      }
      for (const fg of EDITOR_TOKENS) {
        const ratio = contrast(values[fg], values['--bg-main']);
        if (ratio < 4.5) low.push(`${fg} on --bg-main ${ratio.toFixed(2)}`);
      }
      expectEqual(low, [], 'too little contrast');
    });
    await shot(`note-edit-${theme}`);

    await check(`${theme}: the editor menu's separator is a line across the menu`, async () => {
      const line = page.locator('.cm-line', { hasText: 'The end.' });
      await line.click({ button: 'right' });
      const menu = page.locator('.editor-context-menu');
      await menu.waitFor();
      const sep = await page.evaluate(() => {
        const el = document.querySelector('.editor-context-menu-separator');
        const menuBox = document.querySelector('.editor-context-menu').getBoundingClientRect();
        return { width: el.getBoundingClientRect().width, menu: menuBox.width, colour: getComputedStyle(el).borderTopColor };
      });
      expectTrue(sep.width > sep.menu * 0.6, `separator ${sep.width} px in a ${sep.menu}-px menu`);
      expectEqual(sep.colour, t.borderSoft, 'separator colour');
      await shot(`editor-menu-${theme}`);
      await page.keyboard.press('Escape');
      await page.mouse.click(900, 700);
      await menu.waitFor({ state: 'detached' });
    });

    await check(`${theme}: the caret and a selection: the browser's own while the editor has the focus, drawn without it and for several cursors`, async () => {
      const tok = await tokenColours(page, ['--text', '--cm-selection', '--cm-selection-unfocused']);
      const end = page.locator('.cm-line', { hasText: 'The end.' });
      await end.dblclick({ position: { x: 8, y: 6 } });
      const focused = await until('a word selected in the focused editor', () =>
        page.evaluate(() => {
          const line = [...document.querySelectorAll('.cm-line')].find((l) => l.textContent.startsWith('The end.'));
          const selected = getSelection().toString();
          if (!selected) return null;
          return {
            selected,
            drawn: document.querySelector('.cm-cursorLayer, .cm-selectionLayer') !== null,
            caret: getComputedStyle(document.querySelector('.cm-content')).caretColor,
            selection: getComputedStyle(line, '::selection').backgroundColor,
          };
        }),
      );
      expectEqual(focused, { selected: 'The', drawn: false, caret: tok['--text'], selection: tok['--cm-selection'] }, 'focused');
      await shot(`note-selection-${theme}`);
      // Over several lines, as the browser draws it.
      for (let i = 0; i < 4; i++) await page.keyboard.press('Shift+ArrowUp');
      await until('a selection over several lines', () => page.evaluate(() => getSelection().toString().includes('\n')));
      await shot(`note-selection-lines-${theme}`);
      await page.evaluate(() => document.activeElement.blur());
      const unfocused = await until('the selection drawn without the focus', () =>
        page.evaluate(() => {
          const box = document.querySelector('.cm-selectionBackground');
          return box ? getComputedStyle(box).backgroundColor : null;
        }),
      );
      expectEqual(unfocused, tok['--cm-selection-unfocused'], 'unfocused selection');
      await shot(`note-selection-unfocused-${theme}`);
      await end.click({ position: { x: 8, y: 6 } });
      await page.locator('.cm-line', { hasText: 'a quote' }).click({ position: { x: 20, y: 6 }, modifiers: ['Control'] });
      const cursors = await until('two drawn cursors', () =>
        page.evaluate(() => {
          const list = [...document.querySelectorAll('.cm-cursor')];
          return list.length === 2 ? list.map((c) => getComputedStyle(c).borderLeftColor) : null;
        }),
      );
      expectEqual(cursors, [tok['--text'], tok['--text']], 'cursor colours');
      await shot(`note-cursors-${theme}`);
      await page.keyboard.press('Escape');
      await until('one cursor, the browser\'s own again', () => page.evaluate(() => document.querySelector('.cm-cursorLayer') === null));
    });

    await page.getByRole('button', { name: 'Switch to reading mode' }).click();
    await page.locator('.reading-view').waitFor();
    await shot(`note-reading-${theme}`);
    await page.getByRole('button', { name: 'Switch to edit mode' }).click();
    await page.locator('.cm-content').waitFor();
  };

  const explorerShots = async (theme) => {
    await check(`${theme}: the row whose menu is open is marked; menus and the New button`, async () => {
      await fileRow(page, 'Welcome').click({ button: 'right' });
      await page.locator('.file-context-menu').waitFor();
      expectTrue(await fileRow(page, 'Welcome').evaluate((el) => el.classList.contains('menu-open')), 'the row is not marked');
      const marked = await fileRow(page, 'Welcome').evaluate((el) => getComputedStyle(el).backgroundColor);
      expectTrue(marked !== 'rgba(0, 0, 0, 0)', 'the marked row has no background');
      await shot(`menu-file-${theme}`);
      await page.keyboard.press('Escape');
      await page.locator('.file-context-menu').waitFor({ state: 'detached' });
      expectTrue(!(await fileRow(page, 'Welcome').evaluate((el) => el.classList.contains('menu-open'))), 'the mark stays');
      await fileRow(page, 'Projects').click({ button: 'right' });
      await page.locator('.file-context-menu').waitFor();
      await shot(`menu-folder-${theme}`);
      await page.keyboard.press('Escape');
      const tree = await page.locator('.file-tree').boundingBox();
      await page.mouse.click(tree.x + 40, tree.y + tree.height - 30, { button: 'right' });
      await page.locator('.file-context-menu', { hasText: 'New folder' }).waitFor();
      await shot(`menu-pane-${theme}`);
      await page.keyboard.press('Escape');
      await page.getByRole('button', { name: 'New', exact: true }).click();
      await page.locator('.new-menu').waitFor();
      await settled(page);
      await shot(`menu-new-${theme}`);
      await noProblems(`the New menu, ${theme}`);
      await page.keyboard.press('Escape');
      await page.locator('.new-menu').waitFor({ state: 'detached' });
    });

    await check(`${theme}: the New menu's chooser shows no tooltip over the entries it unfolds`, async () => {
      await page.getByRole('button', { name: 'New', exact: true }).click();
      const chooser = page.locator('.new-menu').getByRole('menuitem', { name: 'Choose what to create the workbook from' });
      await chooser.hover();
      expectEqual(await chooser.getAttribute('title'), 'Choose what to create the workbook from', 'the closed chooser\'s tooltip');
      await chooser.click();
      await page.locator('.new-menu').getByRole('menuitem', { name: 'Blank workbook' }).waitFor();
      await untilEqual(async () => [await chooser.getAttribute('aria-expanded'), await chooser.getAttribute('title')], ['true', null], 'the open chooser');
      expectEqual(await page.getByRole('tooltip').count(), 0, 'tooltips over the New menu');
      await shot(`menu-new-chooser-${theme}`);
      await page.keyboard.press('Escape');
      await page.locator('.new-menu').waitFor({ state: 'detached' });
    });

    await check(`${theme}: no tooltip over the open "More actions" and "More views" menus; "Collapse all" has its icon`, async () => {
      for (const name of ['More actions', 'More views']) {
        const button = page.getByRole('button', { name, exact: true });
        await button.hover();
        await page.getByRole('tooltip', { name }).waitFor();
        await button.click();
        await page.locator('.frame-menu').waitFor();
        await sleep(400);
        expectEqual(await page.getByRole('tooltip').count(), 0, `tooltips over ${name}`);
        if (name === 'More actions') {
          const icon = await page.getByRole('menuitem', { name: /Collapse all|Expand all/ }).locator('svg').count();
          expectEqual(icon, 1, 'icons of the collapse entry');
        }
        await shot(`menu-${name === 'More actions' ? 'more-actions' : 'more-views'}-${theme}`);
        await page.keyboard.press('Escape');
        await page.locator('.frame-menu').waitFor({ state: 'detached' });
        await page.mouse.move(700, 500);
      }
    });

    await check(`${theme}: the search box has the filter bar's colours`, async () => {
      const t = THEMES[theme];
      await page.getByRole('button', { name: 'Search', exact: true }).click();
      const box = page.getByRole('textbox', { name: 'Search notes and lists' });
      await box.fill('plan');
      await page.locator('.search-results .file-tree-node').first().waitFor();
      await page.mouse.move(700, 500);
      const bar = await styleOf(page, '.search-bar', ['background-color', 'border-top-color', 'border-top-left-radius']);
      const input = await styleOf(page, '.search-bar input', ['background-color', 'border-top-width', 'font-size', 'color']);
      expectEqual(bar, { 'background-color': t.panel, 'border-top-color': t.accent, 'border-top-left-radius': '4px' }, 'focused bar');
      expectEqual([input['background-color'], input['border-top-width'], input['font-size']], ['rgba(0, 0, 0, 0)', '0px', '12px'], 'input');
      await shot(`search-${theme}`);
      await page.getByRole('button', { name: 'Files', exact: true }).click();
      await fileRow(page, 'Welcome').waitFor();
      expectEqual((await styleOf(page, '.search-bar', ['display'])), null, 'search bar gone');
    });
  };

  const dialogShots = async (theme) => {
    const t = THEMES[theme];
    await check(`${theme}: the delete confirmation, Move to and Copy to dialogs`, async () => {
      await fileRow(page, 'Welcome').click();
      await page.keyboard.press('Delete');
      const dialog = page.getByRole('dialog', { name: 'Delete?' });
      await dialog.waitFor();
      const danger = await styleOf(page, '.explorer-dialog-actions button.danger', ['color']);
      expectEqual(danger.color, theme === 'dark' ? 'rgb(239, 171, 171)' : 'rgb(160, 48, 48)', 'danger button');
      await shot(`dialog-delete-${theme}`);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      for (const [entry, title] of [['Move to…', 'Move to...'], ['Copy to…', 'Copy to...']]) {
        await fileRow(page, 'Welcome').click({ button: 'right' });
        await page.locator('.file-context-menu').getByRole('menuitem', { name: entry }).click();
        await page.getByRole('dialog', { name: title }).waitFor();
        await shot(`dialog-${entry.startsWith('Move') ? 'move' : 'copy'}-${theme}`);
        await page.keyboard.press('Escape');
        await page.getByRole('dialog', { name: title }).waitFor({ state: 'detached' });
      }
    });

    await check(`${theme}: the name prompt confirms with white on the accent's fill (4.5:1 at least); "Cancel" stays plain`, async () => {
      await page.getByRole('button', { name: 'More views' }).click();
      await page.getByRole('menuitem', { name: 'Libraries' }).click();
      await page.locator('.libraries-panel').getByText('Notes', { exact: true }).click({ button: 'right' });
      await page.locator('.file-context-menu').getByRole('menuitem', { name: 'Rename' }).click();
      const dialog = page.getByRole('dialog', { name: 'Rename library' });
      await dialog.waitFor();
      await settled(page);
      try {
      const button = (name) =>
        dialog.getByRole('button', { name, exact: true }).evaluate((el) => {
          const cs = getComputedStyle(el);
          return { background: cs.backgroundColor, color: cs.color };
        });
        expectEqual(await button('Rename'), { background: t.fill, color: 'rgb(255, 255, 255)' }, 'Rename');
        expectTrue(contrast(t.fill, 'rgb(255, 255, 255)') >= 4.5, `white on ${t.fill}: ${contrast(t.fill, 'rgb(255, 255, 255)').toFixed(2)}`);
        const cancel = await button('Cancel');
        expectTrue(cancel.background !== t.fill, `Cancel: ${JSON.stringify(cancel)}`);
        await noProblems(`the rename dialog, ${theme}`);
        await shot(`dialog-rename-library-${theme}`);
      } finally {
        // Escape cancels wherever the focus is in the dialog, not only in its field.
        await dialog.getByRole('button', { name: 'Cancel', exact: true }).focus();
        await page.keyboard.press('Escape');
        await dialog.waitFor({ state: 'detached' });
        await page.getByRole('button', { name: 'Files', exact: true }).click();
      }
      await fileRow(page, 'Welcome').waitFor();
    });

    await check(`${theme}: the unsaved-changes dialog continues with a primary button`, async () => {
      await fileRow(page, 'Plan').click();
      await page.locator('.cm-line', { hasText: 'The end.' }).click();
      await page.keyboard.press('End');
      await page.keyboard.type(' More.');
      await page.locator('.tab-pill.active .tab-dirty').waitFor();
      // The unsaved mark reads clearly on its tab.
      const mark = await page.locator('.tab-pill.active').evaluate((el) => ({
        mark: getComputedStyle(el.querySelector('.tab-dirty')).color,
        ground: getComputedStyle(document.body).getPropertyValue('--bg-main').trim(),
      }));
      const ground = await page.evaluate((c) => {
        const probe = document.body.appendChild(document.createElement('i'));
        probe.style.color = c;
        const out = getComputedStyle(probe).color;
        probe.remove();
        return out;
      }, mark.ground);
      expectTrue(contrast(mark.mark, ground) >= 4.5, `unsaved mark ${mark.mark} on ${ground}: ${contrast(mark.mark, ground).toFixed(2)}`);
      await shot(`tab-unsaved-${theme}`);
      await emit('window://close-requested', null);
      const dialog = page.getByRole('dialog', { name: 'Unsaved changes' });
      await dialog.waitFor();
      await dialog.getByRole('button', { name: 'Save', exact: true }).click();
      await settled(page);
      const cont = await dialog.getByRole('button', { name: 'Continue' }).evaluate((el) => {
        const cs = getComputedStyle(el);
        return { background: cs.backgroundColor, color: cs.color };
      });
      expectEqual(cont, { background: t.fill, color: 'rgb(255, 255, 255)' }, 'Continue');
      await shot(`dialog-unsaved-${theme}`);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
      await page.keyboard.press('Control+s');
      await until('saved', async () => (await page.locator('.tab-pill.active .tab-dirty').count()) === 0);
    });

    await check(`${theme}: the report dialog`, async () => {
      await page.getByRole('button', { name: 'Report an issue' }).click();
      const dialog = page.getByRole('dialog', { name: 'Report an issue' });
      await dialog.waitFor();
      await settled(page);
      await shot(`dialog-report-${theme}`);
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });
    });
  };

  const settingsShots = async (theme) => {
    await check(`${theme}: every settings page`, async () => {
      await page.getByRole('button', { name: 'More views' }).click();
      await page.getByRole('menuitem', { name: 'Settings' }).click();
      const tree = page.getByRole('tree', { name: 'Settings' });
      await tree.waitFor();
      for (const label of ['Templates', 'Plugins', 'SharePoint', 'Airtable', 'Slack', 'Claude Desktop']) {
        await tree.getByText(label, { exact: true }).click();
        await page.getByRole('heading', { name: label, level: 2 }).waitFor();
        await shot(`settings-${label.toLowerCase().replace(/\s+/g, '-')}-${theme}`);
        await noProblems(`the ${label} settings, ${theme}`);
      }
      // The SharePoint page names itself once, in its heading.
      await tree.getByText('SharePoint', { exact: true }).click();
      await page.getByRole('button', { name: 'Connect Microsoft account' }).waitFor();
      expectEqual(await page.locator('.settings-page').getByText('SharePoint', { exact: true }).count(), 1, '"SharePoint" alone on its page');
      const libraryNode = tree.getByRole('treeitem', { name: 'Notes' });
      if ((await libraryNode.getAttribute('aria-expanded')) !== 'true') await libraryNode.click();
      for (const label of ['Storage Locations', 'Participants', 'Option Sets', 'Remote Access']) {
        await tree.getByText(label, { exact: true }).click();
        await page.getByRole('heading', { name: new RegExp(`^${label} — `), level: 2 }).waitFor();
        await shot(`settings-${label.toLowerCase().replace(/\s+/g, '-')}-${theme}`);
        await noProblems(`the ${label} settings, ${theme}`);
      }
      await page.getByRole('button', { name: 'Files', exact: true }).click();
      await fileRow(page, 'Welcome').waitFor();
    });
  };

  for (const theme of ['dark', 'light']) {
    if (theme === 'light') {
      await useTheme(page, 'light');
      await fileRow(page, 'Plan').waitFor();
    }
    await fileRow(page, 'Plan').click();
    await page.locator('.document-title-input', { hasText: 'Plan' }).waitFor();
    await page.locator('.cm-content', { hasText: 'Plan for the week' }).waitFor();
    await settled(page);
    await noteChecks(theme);
    await noProblems(`a note, ${theme}`);
    await page.getByRole('button', { name: 'Switch to reading mode' }).click();
    await page.locator('.reading-view').waitFor();
    await noProblems(`a note read, ${theme}`);
    await page.getByRole('button', { name: 'Switch to edit mode' }).click();
    await fileRow(page, 'My Tasks').click();
    await page.locator('.list-surface .table-grid-row').first().waitFor();
    await noProblems(`a list, ${theme}`);
    await fileRow(page, 'Plan').click();
    await page.locator('.cm-content', { hasText: 'Plan for the week' }).waitFor();
    await explorerShots(theme);
    await dialogShots(theme);
    await settingsShots(theme);
    await check(`${theme}: no serious or critical accessibility problem (WCAG 2 A and AA) on the onboarding, a note, its reading view, a list, the menus, dialogs and settings pages`, async () => {
      expectEqual(problems.filter((p) => p.state.endsWith(theme)), [], 'problems');
    });
  }

  // ---- keyboard habits (theme-independent) ----
  await check('a click makes the row the tree\'s focused node: Delete asks about that note; Escape cancels', async () => {
    await fileRow(page, 'Plan').click();
    await page.keyboard.press('Delete');
    const dialog = page.getByRole('dialog', { name: 'Delete?' });
    await dialog.waitFor();
    expectTrue((await dialog.textContent()).includes('"Plan" will be moved'), `asks: ${await dialog.textContent()}`);
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    expectTrue(existsSync(join(lib, 'Projects', 'Plan.md')), 'Plan was deleted');
    expectTrue(await page.evaluate(() => document.activeElement?.classList.contains('file-tree')), 'the tree lost the keyboard');
  });

  await check('F2 and Escape give the keyboard back to the row; arrows move on from it', async () => {
    await fileRow(page, 'Plan').click();
    await page.keyboard.press('F2');
    const box = page.locator('.file-tree-rename-input');
    await box.waitFor();
    await page.keyboard.press('Escape');
    await box.waitFor({ state: 'detached' });
    expectTrue(await page.evaluate(() => document.activeElement?.classList.contains('file-tree')), 'the tree lost the keyboard');
    expectTrue(await fileRow(page, 'Plan').evaluate((el) => el.classList.contains('focused')), 'Plan is not the focused row');
    await page.keyboard.press('ArrowDown');
    expectTrue(await fileRow(page, 'My Tasks').evaluate((el) => el.classList.contains('focused')), 'ArrowDown did not move to My Tasks');
  });

  await check('the reading view keeps its lines readable in a wide window', async () => {
    await page.setViewportSize({ width: 1900, height: 800 });
    try {
      await fileRow(page, 'Plan').click();
      await page.getByRole('button', { name: 'Switch to reading mode' }).click();
      const widths = await page.evaluate(() => {
        const p = [...document.querySelectorAll('.reading-view p')].find((e) => e.textContent.startsWith('Prose'));
        const view = document.querySelector('.reading-view');
        return { p: p.getBoundingClientRect().width, view: view.getBoundingClientRect().width, font: parseFloat(getComputedStyle(p).fontSize) };
      });
      expectTrue(widths.p <= widths.font * 55 && widths.view > widths.p + 200, `line ${widths.p} px in a ${widths.view}-px view`);
      await page.getByRole('button', { name: 'Switch to edit mode' }).click();
    } finally {
      await page.setViewportSize({ width: 1280, height: 800 });
    }
  });

  await check('"+ New" centres its icon with its label; "No file selected" sits in the middle of the area', async () => {
    const centres = await page.evaluate(() => {
      const button = document.querySelector('.pane-toolbar .new-button');
      const icon = button.querySelector('svg').getBoundingClientRect();
      const label = button.querySelector('.mantine-Button-label').getBoundingClientRect();
      const box = button.getBoundingClientRect();
      return { icon: icon.top + icon.height / 2, label: label.top + label.height / 2, box: box.top + box.height / 2 };
    });
    expectTrue(Math.abs(centres.icon - centres.label) <= 1.5 && Math.abs(centres.box - centres.icon) <= 1.5, `centres ${JSON.stringify(centres)}`);
    while ((await page.locator('.tab-pill [aria-label="Close tab"]').count()) > 0) {
      await page.locator('.tab-pill [aria-label="Close tab"]').first().click();
    }
    const place = await page.evaluate(() => {
      const area = document.querySelector('.document-area').getBoundingClientRect();
      const heading = document.querySelector('.empty-state h2').getBoundingClientRect();
      return { area: area.top + area.height / 2, heading: heading.top, areaTop: area.top };
    });
    expectTrue(place.heading > place.areaTop + 100 && Math.abs(place.heading - place.area) < 80, `heading at ${place.heading}, area middle ${place.area}`);
    await shot('no-file-light');
  });

  await check('a long library name in the switcher ends in an ellipsis within 140 px', async () => {
    const other = join(home, 'A library with a rather long name');
    mkdirSync(other, { recursive: true });
    await queue('dialog.open', other);
    await page.getByRole('button', { name: 'New', exact: true }).click();
    await page.getByRole('menuitem', { name: 'New library…' }).click();
    const select = page.getByRole('combobox', { name: 'Switch library' });
    await select.waitFor();
    const seen = await select.evaluate((el) => {
      const cs = getComputedStyle(el);
      return { width: el.getBoundingClientRect().width, overflow: cs.textOverflow, wraps: cs.whiteSpace };
    });
    expectTrue(seen.width <= 140, `select ${seen.width} px wide`);
    expectEqual([seen.overflow, seen.wraps], ['ellipsis', 'nowrap'], 'cut');
    await shot('library-switcher-light');
  });

  await check('the page ran without script errors or alerts', async () => {
    expectEqual(errors, [], 'page errors');
    expectEqual(alerts, [], 'alerts');
  });
});
