// Builds the grid bench page outside the tree (not part of the app build).
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

export default defineConfig({
  root: import.meta.dirname,
  base: './',
  plugins: [react()],
  build: { outDir: process.env.VORN_BENCH_PAGE_DIR ?? join(tmpdir(), 'vorn-grid-bench'), emptyOutDir: true },
});
