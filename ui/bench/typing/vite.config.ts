// Builds the typing ladder bench page outside the tree (not part of the app build), with the same
// library patches as the app.
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { defineConfig } from 'vite';
import { patchLibraries } from '../../vite/libraryPatches.ts';

export default defineConfig({
  root: import.meta.dirname,
  base: './',
  plugins: [patchLibraries()],
  build: {
    outDir: process.env.VORN_BENCH_PAGE_DIR || join(tmpdir(), 'vorn-typing-ladder'),
    emptyOutDir: true,
    chunkSizeWarningLimit: 4096,
  },
});
