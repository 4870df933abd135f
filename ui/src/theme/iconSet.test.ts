import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { ICON_FACTORY_SIGNATURE, iconSetFactoryFile, isIconSetFactory } from '../../vite/iconsAtOwnSize';

// The build hands the icon set our own factory (src/foundation/iconComponent.ts).
describe('the icon set our factory stands in for', () => {
  it('still calls its factory with the arguments ours takes', () => {
    const factory = iconSetFactoryFile();
    expect(readFileSync(factory, 'utf8')).toContain(ICON_FACTORY_SIGNATURE);
    expect(readFileSync(join(dirname(factory), 'icons', 'IconX.mjs'), 'utf8')).toContain("import createReactComponent from '../createReactComponent.mjs';");
  });

  it.each([
    ['../createReactComponent.mjs', '/a/node_modules/@tabler/icons-react/dist/esm/icons/IconX.mjs', true],
    ['./createReactComponent.mjs', 'C:\\a\\node_modules\\@tabler\\icons-react\\dist\\esm\\tabler-icons-react.mjs?v=1', true],
    ['../createReactComponent.mjs', '/a/node_modules/other-icons/dist/esm/icons/IconX.mjs', false],
    ['./createReactComponentX.mjs', '/a/node_modules/@tabler/icons-react/dist/esm/tabler-icons-react.mjs', false],
    ['../createReactComponent.mjs', undefined, false],
  ])('hands over %s imported from %s: %s', (source, importer, expected) => {
    expect(isIconSetFactory(source, importer)).toBe(expected);
  });
});
