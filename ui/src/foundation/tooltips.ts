// A control that opens a menu or panel must not cover its first entries with its own tooltip:
// while a button is expanded (aria-expanded="true") the browser's tooltip from its title waits,
// and comes back once the menu closes. Tree rows keep theirs (expanded there means unfolded).
const HELD = 'data-held-title';
const CONTROLS = 'button, [role="button"], [role="menuitem"], [role="combobox"]';

function sync(el: Element): void {
  if (!el.matches(CONTROLS)) return;
  if (el.getAttribute('aria-expanded') === 'true') {
    const title = el.getAttribute('title');
    if (title === null) return;
    el.setAttribute(HELD, title);
    el.removeAttribute('title');
  } else {
    const held = el.getAttribute(HELD);
    if (held === null) return;
    el.removeAttribute(HELD);
    if (!el.hasAttribute('title')) el.setAttribute('title', held);
  }
}

// Watches `root` from now on; answers the function that stops it.
export function holdTitlesOfExpandedControls(root: Node = document): () => void {
  if (typeof MutationObserver === 'undefined') return () => {};
  const observer = new MutationObserver((records) => {
    for (const record of records) if (record.target instanceof Element) sync(record.target);
  });
  observer.observe(root, { subtree: true, attributes: true, attributeFilter: ['aria-expanded', 'title'] });
  return () => observer.disconnect();
}
