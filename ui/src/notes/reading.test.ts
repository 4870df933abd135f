import { describe, expect, it, vi } from 'vitest';
import {
  escapeHtml,
  handleReadingActivation,
  linkWikiLinks,
  renderMarkdown,
  renderMarkdownFragment,
  taskMarkerOffsets,
  toggleTaskAt,
} from './reading';
import { createWikiLinkResolver } from './wikiLinks';

function renderInto(markdown: string): HTMLElement {
  const root = document.createElement('article');
  root.append(renderMarkdownFragment(markdown));
  return root;
}

describe('renderMarkdown sanitising', () => {
  it.each([
    ['javascript link', '[x](javascript:alert(1))'],
    ['upper-case scheme', '[x](JaVaScRiPt:alert(1))'],
    ['data link', '[x](data:text/html;base64,PHNjcmlwdD4=)'],
    ['vbscript raw anchor', '<a href="vbscript:msgbox(1)">x</a>'],
  ])('%s loses its address and keeps its text', (_name, markdown) => {
    const root = document.createElement('div');
    root.innerHTML = renderMarkdown(markdown);
    const anchor = root.querySelector('a');
    expect(anchor).not.toBeNull();
    expect(anchor?.hasAttribute('href')).toBe(false);
    expect(anchor?.textContent).toBe('x');
  });

  it.each([
    ['https', '[x](https://a.example/p)', 'https://a.example/p'],
    ['mailto', '[x](mailto:a@b.example)', 'mailto:a@b.example'],
    ['relative', '[x](notes/a.md)', 'notes/a.md'],
    ['anchor', '[x](#top)', '#top'],
  ])('%s address is kept', (_name, markdown, href) => {
    const root = document.createElement('div');
    root.innerHTML = renderMarkdown(markdown);
    expect(root.querySelector('a')?.getAttribute('href')).toBe(href);
  });

  it('keeps blob image sources', () => {
    const root = document.createElement('div');
    root.innerHTML = renderMarkdown('![cat](blob:http://x/1234)');
    expect(root.querySelector('img')?.getAttribute('src')).toBe('blob:http://x/1234');
  });

  it.each([
    ['markdown title', '[x](https://a.example "\\"><img src=x onerror=alert(1)>")'],
    ['raw anchor title', `<a title='"><img src=x onerror=alert(1)><script>alert(2)</script>' href="https://a.example">x</a>`],
    ['raw img title', `<img src="a.png" title='"><svg onload=alert(1)>'>`],
    ['wiki title', linkWikiLinks('[[a" onmouseover="alert(1)]] [[<img src=x onerror=1>]]', () => true)],
  ])('crafted %s creates no elements', (_name, markdown) => {
    const root = renderInto(markdown);
    expect(root.querySelectorAll('img[onerror], script, svg, [onmouseover], [onload]')).toHaveLength(0);
    const created = Array.from(root.querySelectorAll('*')).filter((el) => el.tagName === 'IMG' && el.getAttribute('src') === 'x');
    expect(created).toHaveLength(0);
    for (const el of Array.from(root.querySelectorAll('*'))) {
      for (const attr of Array.from(el.attributes)) expect(attr.name.startsWith('on')).toBe(false);
    }
  });

  it('keeps single line breaks and GitHub tables', () => {
    const root = renderInto('a\nb\n\n| h |\n| - |\n| c |');
    expect(root.querySelector('p br')).not.toBeNull();
    expect(root.querySelector('table td')?.textContent).toBe('c');
  });
});

describe('wiki-link anchors', () => {
  it('renders resolved and unresolved anchors with escaped titles', () => {
    const markdown = linkWikiLinks('see [[ Home ]] and [[A & "B"]]', (t) => t === 'Home');
    expect(markdown).toBe(
      'see <a href="#" class="wiki-link" data-wiki-link="Home">Home</a> and ' +
        '<a href="#" class="wiki-link wiki-link-unresolved" data-wiki-link="A &amp; &quot;B&quot;">A &amp; &quot;B&quot;</a>',
    );
    const anchors = renderInto(markdown).querySelectorAll('a[data-wiki-link]');
    expect(Array.from(anchors, (a) => a.getAttribute('data-wiki-link'))).toEqual(['Home', 'A & "B"']);
    expect(anchors[0].getAttribute('href')).toBe('#');
  });

  it('shows the anchor markup as code text inside inline code', () => {
    const root = renderInto(linkWikiLinks('`[[Home]]`', () => true));
    expect(root.querySelector('code')?.textContent).toBe('<a href="#" class="wiki-link" data-wiki-link="Home">Home</a>');
  });

  it('escapes the four characters', () => {
    expect(escapeHtml('<a href="x">&</a>')).toBe('&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;');
  });
});

const TASKS = [
  '- [ ] one',
  '> - [x] quoted',
  '```',
  '- [ ] in fence',
  '```',
  '',
  '    - [ ] indented code',
  '',
  '1. [X] numbered',
  '- [ ]',
  '* [ ] last',
].join('\n');

describe('task boxes', () => {
  it('numbers the drawn boxes in order on the DOM and enables them', () => {
    const boxes = renderInto(TASKS).querySelectorAll('input[type="checkbox"]');
    expect(Array.from(boxes, (b) => b.getAttribute('data-task-index'))).toEqual(['0', '1', '2', '3']);
    expect(Array.from(boxes, (b) => b.hasAttribute('disabled'))).toEqual([false, false, false, false]);
  });

  it('counts the same boxes in the Markdown as are drawn', () => {
    const drawn = renderInto(TASKS).querySelectorAll('input[data-task-index]').length;
    expect(taskMarkerOffsets(TASKS)).toHaveLength(drawn);
  });

  it.each([
    [0, '- [x] one'],
    [1, '> - [ ] quoted'],
    [2, '1. [ ] numbered'],
    [3, '* [x] last'],
  ])('ticking box %d writes its own line', (index, line) => {
    const after = toggleTaskAt(TASKS, index).split('\n');
    const before = TASKS.split('\n');
    const changed = after.filter((l, i) => l !== before[i]);
    expect(changed).toEqual([line]);
  });

  it('leaves the text alone for a number without a box', () => {
    expect(toggleTaskAt(TASKS, 4)).toBe(TASKS);
  });

  it('unticks a capital X, then ticks with a lower-case x', () => {
    const once = toggleTaskAt('- [X] a', 0);
    expect(once).toBe('- [ ] a');
    expect(toggleTaskAt(once, 0)).toBe('- [x] a');
  });

  it('does not count task-like lines in the front matter', () => {
    const text = '---\ntags: [a]\nx:\n- [ ] yaml\n---\n\n- [ ] body';
    expect(toggleTaskAt(text, 0)).toBe('---\ntags: [a]\nx:\n- [ ] yaml\n---\n\n- [x] body');
  });
});

describe('reading view clicks', () => {
  function setup(markdown: string) {
    const root = renderInto(linkWikiLinks(markdown, (t) => t.toLowerCase() === 'home'));
    document.body.append(root);
    const onMarkdownChange = vi.fn();
    const onNavigate = vi.fn();
    const onCreate = vi.fn();
    const openExternalUrl = vi.fn();
    const resolver = createWikiLinkResolver([{ id: 'Home.md', title: 'Home' }], onNavigate, onCreate);
    const actions = { markdown, onMarkdownChange, resolver, openExternalUrl };
    root.addEventListener('click', (e) => handleReadingActivation(e, actions));
    return { root, onMarkdownChange, onNavigate, onCreate, openExternalUrl };
  }

  it('a task box click writes the toggled Markdown and keeps the box as it was', () => {
    const { root, onMarkdownChange } = setup('- [ ] a\n- [ ] b');
    const box = root.querySelector<HTMLInputElement>('input[data-task-index="1"]');
    box?.click();
    expect(onMarkdownChange).toHaveBeenCalledWith('- [ ] a\n- [x] b');
    expect(box?.checked).toBe(false);
  });

  it('wiki links navigate or create', () => {
    const { root, onNavigate, onCreate } = setup('[[HOME]] [[New page]]');
    const anchors = root.querySelectorAll<HTMLAnchorElement>('a[data-wiki-link]');
    anchors[0].click();
    anchors[1].click();
    expect(onNavigate).toHaveBeenCalledWith('Home.md');
    expect(onCreate).toHaveBeenCalledWith('New page');
  });

  it('other anchors open externally', () => {
    const { root, openExternalUrl } = setup('[x](https://a.example)');
    root.querySelector('a')?.click();
    expect(openExternalUrl).toHaveBeenCalledWith('https://a.example');
  });
});
