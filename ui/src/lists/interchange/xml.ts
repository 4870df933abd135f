// A small XML reader and the escaping used by the spreadsheet writer.

export interface XmlElement {
  /** Local name, without any namespace prefix. */
  name: string;
  /** Attributes by local name (a prefixed attribute is also kept under its full name). */
  attrs: Record<string, string>;
  children: XmlNode[];
}

export type XmlNode = XmlElement | string;

const NAMED_ENTITIES: Record<string, string> = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };

function decodeEntities(text: string): string {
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

const NAME = /^[A-Za-z_:][\w.:-]*/;

/** Parses an XML document into its root element; throws on malformed input. */
export function parseXml(source: string): XmlElement {
  let pos = 0;
  const text = source.charCodeAt(0) === 0xfeff ? source.slice(1) : source;
  const stack: XmlElement[] = [];
  const openNames: string[] = [];
  let root: XmlElement | null = null;

  const fail = (what: string): never => {
    throw new Error(`${what} at offset ${pos}`);
  };

  while (pos < text.length) {
    const lt = text.indexOf('<', pos);
    const chunk = lt < 0 ? text.slice(pos) : text.slice(pos, lt);
    if (chunk) {
      if (stack.length) stack[stack.length - 1].children.push(decodeEntities(chunk));
      else if (chunk.trim()) fail('text outside the root element');
    }
    if (lt < 0) break;
    pos = lt;
    if (text.startsWith('<?', pos)) {
      const end = text.indexOf('?>', pos);
      if (end < 0) fail('unterminated processing instruction');
      pos = end + 2;
    } else if (text.startsWith('<!--', pos)) {
      const end = text.indexOf('-->', pos);
      if (end < 0) fail('unterminated comment');
      pos = end + 3;
    } else if (text.startsWith('<![CDATA[', pos)) {
      const end = text.indexOf(']]>', pos);
      if (end < 0 || !stack.length) fail('bad CDATA section');
      stack[stack.length - 1].children.push(text.slice(pos + 9, end));
      pos = end + 3;
    } else if (text.startsWith('<!', pos)) {
      const end = text.indexOf('>', pos);
      if (end < 0 || stack.length) fail('bad declaration');
      pos = end + 1;
    } else if (text.startsWith('</', pos)) {
      const m = NAME.exec(text.slice(pos + 2));
      if (!m) fail('bad end tag');
      const close = text.indexOf('>', pos);
      if (close < 0 || text.slice(pos + 2 + m![0].length, close).trim()) fail('bad end tag');
      stack.pop();
      if (openNames.pop() !== m![0]) fail(`mismatched end tag </${m![0]}>`);
      pos = close + 1;
    } else {
      const m = NAME.exec(text.slice(pos + 1));
      if (!m) fail('bad start tag');
      const qname = m![0];
      pos += 1 + qname.length;
      const element: XmlElement = { name: localName(qname), attrs: {}, children: [] };
      let selfClosing = false;
      for (;;) {
        const ws = /^\s*/.exec(text.slice(pos))![0];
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
        const attr = /^([A-Za-z_:][\w.:-]*)\s*=\s*("([^"<]*)"|'([^'<]*)')/.exec(text.slice(pos));
        if (!attr) fail('bad attribute');
        const value = decodeEntities(attr![3] ?? attr![4] ?? '');
        element.attrs[localName(attr![1])] = value;
        if (attr![1].includes(':')) element.attrs[attr![1]] = value;
        pos += attr![0].length;
      }
      if (stack.length) stack[stack.length - 1].children.push(element);
      else if (root) fail('more than one root element');
      else root = element;
      if (!selfClosing) {
        openNames.push(qname);
        stack.push(element);
      }
    }
  }
  if (stack.length) fail(`unclosed element <${stack[stack.length - 1].name}>`);
  if (!root) fail('no root element');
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
