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

export function isIconSetFactory(source: string, importer: string | undefined): boolean {
  const from = (importer ?? '').split('?')[0].replace(/\\/g, '/');
  return /\/node_modules\/@tabler\/icons-react\/dist\/esm\//.test(from) && /(^|\/)createReactComponent\.mjs$/.test(source);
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
      const require = createRequire(import.meta.url);
      const esm = dirname(require.resolve('@tabler/icons-react')).replace(/cjs$/, 'esm');
      const factory = readFileSync(join(esm, 'createReactComponent.mjs'), 'utf8');
      if (!factory.includes(ICON_FACTORY_SIGNATURE))
        throw new Error('@tabler/icons-react: its icon factory changed; check src/foundation/iconComponent.ts against it');
    },
    resolveId(source, importer) {
      if (/\/node_modules\/@tabler\/icons-react\//.test((importer ?? '').replace(/\\/g, '/'))) iconsSeen = true;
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
