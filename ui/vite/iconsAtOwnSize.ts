import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Plugin } from 'vite';

// The icon set's components come from our own factory (src/foundation/iconComponent.ts), which
// draws each icon at its own size. The set's icons call the factory with their outlines; the build
// hands them ours instead. The set's factory must still take the arguments ours takes, or the build
// fails: an upgrade cannot silently change what the icons pass.
const ours = join(dirname(fileURLToPath(import.meta.url)), '..', 'src', 'foundation', 'iconComponent.ts');
export const ICON_FACTORY_SIGNATURE = 'const createReactComponent = (type, iconName, iconNamePascal, iconNode) => {';

// The icon set's own factory as installed, whose arguments ours must match.
export function iconSetFactoryFile(): string {
  const esm = dirname(createRequire(import.meta.url).resolve('@tabler/icons-react')).replace(/cjs$/, 'esm');
  return join(esm, 'createReactComponent.mjs');
}

const inIconSet = (importer: string | undefined, folder = '') =>
  new RegExp(`/node_modules/@tabler/icons-react/${folder}`).test((importer ?? '').split('?')[0].replace(/\\/g, '/'));

export function isIconSetFactory(source: string, importer: string | undefined): boolean {
  return inIconSet(importer, 'dist/esm/') && /(^|\/)createReactComponent\.mjs$/.test(source);
}

export function iconsAtOwnSize(): Plugin {
  let iconsSeen = false;
  let handedOver = false;
  return {
    name: 'vorn-icons-at-own-size',
    enforce: 'pre',
    buildStart() {
      iconsSeen = false;
      handedOver = false;
      if (!readFileSync(iconSetFactoryFile(), 'utf8').includes(ICON_FACTORY_SIGNATURE))
        throw new Error('@tabler/icons-react: its icon factory changed; check src/foundation/iconComponent.ts against it');
    },
    resolveId(source, importer) {
      if (inIconSet(importer)) iconsSeen = true;
      if (!isIconSetFactory(source, importer)) return null;
      handedOver = true;
      return ours;
    },
    buildEnd(error) {
      // Icons built without our factory would mean the set now reaches its own another way.
      if (!error && iconsSeen && !handedOver)
        throw new Error('@tabler/icons-react: its icons no longer import createReactComponent.mjs; update vite/iconsAtOwnSize.ts');
    },
  };
}
