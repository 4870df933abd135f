/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { patchLibraries } from './vite/libraryPatches.ts';
import { iconsAtOwnSize } from './vite/iconsAtOwnSize.ts';

// Relative base: the desktop program serves the built assets from its own scheme.
export default defineConfig({
  base: './',
  plugins: [react(), patchLibraries(), iconsAtOwnSize()],
  build: {
    outDir: 'dist',
    emptyOutDir: true,
  },
  test: {
    environment: 'jsdom',
    globals: false,
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['./src/test/setup.ts'],
    // The suite runs beside the back-end tests on a busy machine: a slow first render is not a fault.
    testTimeout: 30_000,
    // The editor's libraries go through the plugins above, as in the page; all of them, so that
    // each is loaded once.
    server: { deps: { inline: [/[\\/]@codemirror[\\/]/, /[\\/]@lezer[\\/]/, /[\\/]codemirror[\\/]/] } },
  },
});
