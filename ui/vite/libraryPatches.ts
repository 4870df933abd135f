import type { Plugin } from 'vite';

// Two fixes to the editor's libraries, applied to their sources at build time. Each replaces one
// exact piece of the pinned version and fails the build when that piece is not found, so an
// upgrade cannot silently drop it.
export interface SourcePatch {
  name: string;
  pkg: string;
  anchor: string;
  replacement: string;
}

const markdownAnchor = `            if (cur.to - off > Math.min(fragEnd, cx.to) ||
                cur.type.isAnonymous && cur.tree && (cur.to - cur.from > maxAnonSize || !canStopAfterLastChild(cur.tree))) {`;

export const libraryPatches: SourcePatch[] = [
  {
    // When a keystroke re-parses a note, the unchanged blocks are taken over from the old tree, but
    // a grouped run of blocks only if it is at most a quarter of the text before the point where
    // the take-over began. From the start of a note that limit is 0, so every block before the edit
    // was added, re-balanced and re-walked one by one: ~2 ms a keystroke in the middle of a 1 MB
    // note, and much garbage. Measuring the limit at each node keeps the parser's balance rule (no
    // group larger than a quarter of what precedes it) and makes the cost follow the edit.
    name: '@lezer/markdown 1.8.3: take grouped blocks over once enough text precedes them',
    pkg: '@lezer/markdown',
    anchor: markdownAnchor,
    replacement: `            maxAnonSize = Math.max(maxAnonSize, (cur.from - off - cx.block.from) >> 2);\n${markdownAnchor}`,
  },
  {
    // Highlighting the lines in view stepped through every earlier sibling to reach them: in a
    // long note, every block before the viewport on every keystroke. Entering at the first child
    // that ends after the range's start skips the same nodes the loop skipped, through the tree.
    name: '@lezer/highlight 1.2.5: enter a node at the highlighted range',
    pkg: '@lezer/highlight',
    anchor: `        else if (cursor.firstChild()) {\n            if (mounted)`,
    replacement: `        else if (cursor.childAfter(from)) {\n            if (mounted)`,
  },
];

// The package's own builds (ES module and CommonJS), wherever node_modules is.
export function patchFor(file: string, patches: SourcePatch[] = libraryPatches): SourcePatch | undefined {
  const path = file.split('?')[0].replace(/\\/g, '/');
  return patches.find((p) => new RegExp(`/node_modules/${p.pkg}/dist/index\\.c?js$`).test(path));
}

export function applySourcePatch(patch: SourcePatch, code: string): string {
  const at = code.indexOf(patch.anchor);
  if (at < 0 || code.indexOf(patch.anchor, at + 1) >= 0)
    throw new Error(`${patch.name}: the code to change was not found; check the patch after an upgrade`);
  return code.replace(patch.anchor, () => patch.replacement);
}

export function patchLibraries(patches: SourcePatch[] = libraryPatches): Plugin {
  return {
    name: 'vorn-library-patches',
    enforce: 'pre',
    transform(code, id) {
      const patch = patchFor(id, patches);
      return patch ? { code: applySourcePatch(patch, code), map: null } : null;
    },
  };
}
