import js from '@eslint/js';
import globals from 'globals';
import tseslint from 'typescript-eslint';

// The page's folders depend downward only: the workspace composes the features, so no feature
// imports it, and the foundation imports nothing of the page above it.
const noWorkspace = {
  regex: '^(\\.\\./)+workspace(/|$)',
  message: 'Features do not import the workspace: take what is needed as an argument, or from a lower folder.',
};
// The same for a module loaded when first needed.
const noLazyWorkspace = {
  selector: 'ImportExpression[source.value=/^(\\.\\.\\x2F)+workspace(\\x2F|$)/]',
  message: noWorkspace.message,
};
const foundationOnly = {
  regex: '^\\.\\./',
  message: 'The foundation imports nothing of the page above it.',
};

export default tseslint.config(
  { ignores: ['dist', 'node_modules'] },
  {
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    files: ['**/*.{ts,tsx,js}'],
    languageOptions: {
      ecmaVersion: 2023,
      globals: { ...globals.browser, ...globals.node },
    },
    rules: {
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
    },
  },
  {
    files: ['src/*/**/*.{ts,tsx}'],
    ignores: ['src/workspace/**'],
    rules: {
      'no-restricted-imports': ['error', { patterns: [noWorkspace] }],
      'no-restricted-syntax': ['error', noLazyWorkspace],
    },
  },
  {
    files: ['src/foundation/**/*.{ts,tsx}'],
    rules: { 'no-restricted-imports': ['error', { patterns: [noWorkspace, foundationOnly] }] },
  },
);
