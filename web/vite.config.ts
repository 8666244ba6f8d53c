/// <reference types="vitest/config" />
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { defineConfig } from 'vite';

// The third-party test data lives in shared/corpus beside the checkout (../shared/corpus from
// the repository root); a worktree kept one folder deeper finds it by walking up.
function findCorpus(): string {
  const root = fileURLToPath(new URL('..', import.meta.url));
  let dir = dirname(root);
  for (;;) {
    const candidate = join(dir, 'shared', 'corpus');
    if (existsSync(candidate)) return candidate;
    const parent = dirname(dir);
    if (parent === dir) return join(dirname(root), 'shared', 'corpus');
    dir = parent;
  }
}

// The built page is embedded in the native program and served under a strict content policy
// (scripts and workers from 'self' only, no inline scripts, no eval), so the output is plain
// files: no inlined assets, no module-preload polyfill, the worker as an ES module.
export default defineConfig({
  base: '/',
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
  worker: {
    format: 'es',
    rollupOptions: {
      output: { entryFileNames: 'assets/[name]-[hash].js' },
    },
  },
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
    testTimeout: 60_000,
    env: {
      VELINOR_CORPUS_DIR: process.env.VELINOR_CORPUS ?? findCorpus(),
    },
  },
});
