// A small XML reader (a one-pass scanner, and a tree built on it) and the escaping used by the
// spreadsheet writer. The scanner keeps nothing of the document but the names of the open
// elements, so that large worksheets are read without holding a tree of them.

export interface XmlElement {
  /** Local name, without any namespace prefix. */
  name: string;
  /** Attributes by local name (a prefixed attribute is also kept under its full name). */
  attrs: Record<string, string>;
  children: XmlNode[];
}

export type XmlNode = XmlElement | string;

/** What the scanner reports, in document order; names are local names. */
export interface XmlEvents {
  open(name: string, attrs: Record<string, string>): void;
  close(name: string): void;
  text(text: string): void;
}

const NAMED_ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function decodeEntities(text: string): string {
  if (!text.includes('&')) return text;
  return text.replace(/&([^;&]*);/g, (_m, body: string) => {
    if (body.startsWith('#x') || body.startsWith('#X')) return codePoint(parseInt(body.slice(2), 16), body);
    if (body.startsWith('#')) return codePoint(parseInt(body.slice(1), 10), body);
    const named = NAMED_ENTITIES[body];
    if (named === undefined) throw new Error(`unknown entity &${body};`);
    return named;
  });
}

function codePoint(n: number, body: string): string {
  if (!Number.isFinite(n) || n < 0 || n > 0x10ffff) throw new Error(`bad character reference &${body};`);
  return String.fromCodePoint(n);
}

function localName(qname: string): string {
  const colon = qname.indexOf(':');
  return colon >= 0 ? qname.slice(colon + 1) : qname;
}

const NAME = /[A-Za-z_:][\w.:-]*/y;
const SPACE = /\s*/y;
const ATTRIBUTE = /([A-Za-z_:][\w.:-]*)\s*=\s*(?:"([^"<]*)"|'([^'<]*)')/y;

function matchAt(re: RegExp, text: string, pos: number): RegExpExecArray | null {
  re.lastIndex = pos;
  return re.exec(text);
}

/** Reads an XML document in one pass, reporting its elements and texts; throws on malformed input. */
export function scanXml(source: string, events: XmlEvents): void {
  const text = source.charCodeAt(0) === 0xfeff ? source.slice(1) : source;
  const open: string[] = [];
  let pos = 0;
  let sawRoot = false;
  const fail = (what: string): never => {
    throw new Error(`${what} at offset ${pos}`);
  };

  while (pos < text.length) {
    const lt = text.indexOf('<', pos);
    const end = lt < 0 ? text.length : lt;
    if (end > pos) {
      const chunk = text.slice(pos, end);
      if (open.length) events.text(decodeEntities(chunk));
      else if (chunk.trim()) fail('text outside the root element');
    }
    if (lt < 0) break;
    pos = lt;
    if (text.startsWith('<?', pos)) {
      const close = text.indexOf('?>', pos);
      if (close < 0) fail('unterminated processing instruction');
      pos = close + 2;
    } else if (text.startsWith('<!--', pos)) {
      const close = text.indexOf('-->', pos);
      if (close < 0) fail('unterminated comment');
      pos = close + 3;
    } else if (text.startsWith('<![CDATA[', pos)) {
      const close = text.indexOf(']]>', pos);
      if (close < 0 || !open.length) fail('bad CDATA section');
      events.text(text.slice(pos + 9, close));
      pos = close + 3;
    } else if (text.startsWith('<!', pos)) {
      const close = text.indexOf('>', pos);
      if (close < 0 || open.length) fail('bad declaration');
      pos = close + 1;
    } else if (text.startsWith('</', pos)) {
      const m = matchAt(NAME, text, pos + 2);
      if (!m) return fail('bad end tag');
      const after = matchAt(SPACE, text, pos + 2 + m[0].length)!;
      const close = pos + 2 + m[0].length + after[0].length;
      if (text[close] !== '>') fail('bad end tag');
      if (open.pop() !== m[0]) fail(`mismatched end tag </${m[0]}>`);
      events.close(localName(m[0]));
      pos = close + 1;
    } else {
      const m = matchAt(NAME, text, pos + 1);
      if (!m) return fail('bad start tag');
      const qname = m[0];
      if (!open.length && sawRoot) fail('more than one root element');
      pos += 1 + qname.length;
      const attrs: Record<string, string> = {};
      let selfClosing = false;
      for (;;) {
        const ws = matchAt(SPACE, text, pos)![0];
        pos += ws.length;
        if (text.startsWith('/>', pos)) {
          selfClosing = true;
          pos += 2;
          break;
        }
        if (text[pos] === '>') {
          pos += 1;
          break;
        }
        if (!ws) fail('missing white space between attributes');
        const attr = matchAt(ATTRIBUTE, text, pos);
        if (!attr) return fail('bad attribute');
        const value = decodeEntities(attr[2] ?? attr[3] ?? '');
        attrs[localName(attr[1])] = value;
        if (attr[1].includes(':')) attrs[attr[1]] = value;
        pos += attr[0].length;
      }
      sawRoot = true;
      const name = localName(qname);
      events.open(name, attrs);
      if (selfClosing) events.close(name);
      else open.push(qname);
    }
  }
  if (open.length) fail(`unclosed element <${localName(open[open.length - 1])}>`);
  if (!sawRoot) fail('no root element');
}

/** Parses an XML document into its root element; throws on malformed input. */
export function parseXml(source: string): XmlElement {
  const stack: XmlElement[] = [];
  let root: XmlElement | null = null;
  scanXml(source, {
    open(name, attrs) {
      const element: XmlElement = { name, attrs, children: [] };
      if (stack.length) stack[stack.length - 1].children.push(element);
      else root = element;
      stack.push(element);
    },
    close() {
      stack.pop();
    },
    text(text) {
      stack[stack.length - 1].children.push(text);
    },
  });
  return root!;
}

export function childElements(element: XmlElement, name?: string): XmlElement[] {
  return element.children.filter(
    (c): c is XmlElement => typeof c !== 'string' && (name === undefined || c.name === name),
  );
}

/** Every descendant element with the local name, in document order. */
export function descendants(element: XmlElement, name: string): XmlElement[] {
  const found: XmlElement[] = [];
  const walk = (e: XmlElement) => {
    for (const c of e.children) {
      if (typeof c === 'string') continue;
      if (c.name === name) found.push(c);
      walk(c);
    }
  };
  walk(element);
  return found;
}

export function firstDescendant(element: XmlElement, name: string): XmlElement | undefined {
  for (const c of element.children) {
    if (typeof c === 'string') continue;
    if (c.name === name) return c;
    const inner = firstDescendant(c, name);
    if (inner) return inner;
  }
  return undefined;
}

export function textContent(element: XmlElement): string {
  return element.children.map((c) => (typeof c === 'string' ? c : textContent(c))).join('');
}

// Characters that XML 1.0 cannot carry at all (control characters, lone surrogates, U+FFFE/U+FFFF).
const XML_FORBIDDEN = /[^\t\n\r\u0020-\uD7FF\uE000-\uFFFD\u{10000}-\u{10FFFF}]/gu;

export function stripXmlForbidden(text: string): string {
  return text.replace(XML_FORBIDDEN, '');
}

/** Escapes the five XML entities; carriage returns become references so that readers keep them. */
export function escapeXml(text: string): string {
  return stripXmlForbidden(text)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;')
    .replace(/'/g, '&apos;')
    .replace(/\r/g, '&#13;');
}
