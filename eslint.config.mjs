// ESLint over every JavaScript file: the page's scripts run in the browser (or in zok-tray's
// web view), the tests, bench and scripts in Node.
import js from '@eslint/js';
import globals from 'globals';

export default [
  { ignores: ['build*/', 'node_modules/', 'out/', 'docs/'] },
  js.configs.recommended,
  {
    // The code's own dialect: block-scoped names, const where nothing reassigns, shorthand keys.
    rules: { 'no-var': 'error', 'prefer-const': 'error', 'object-shorthand': 'error' },
  },
  {
    // Classic scripts; ES2022 is what the web view's Chromium runs.
    files: ['**/*.js'],
    languageOptions: {
      ecmaVersion: 2022,
      sourceType: 'script',
      globals: globals.browser,
    },
  },
  {
    // qwebchannel.js, which the web view injects before these scripts, defines QWebChannel.
    files: ['platform/shell/bridge.js', 'tests/desktop/page/app.js'],
    languageOptions: { globals: { QWebChannel: 'readonly' } },
  },
  {
    files: ['**/*.mjs'],
    languageOptions: {
      ecmaVersion: 'latest',
      sourceType: 'module',
      globals: globals.node,
    },
  },
  {
    // These drive a browser and hand it functions that run in the page.
    files: [
      'bench/*.mjs',
      'tests/desktop/*.mjs',
      'tests/page/*.mjs',
      'tests/integration/stand_in/browser.test.mjs',
    ],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
];
