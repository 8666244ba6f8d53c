// Temporary entry until the application shell exists: proves the pipeline end to end.
import { RenderWorkerClient } from './render/client';
import { loadConverter } from './render/inline';

const app = document.getElementById('app');
const client = new RenderWorkerClient();
client.render('# Velinor').then(
  (html) => { if (app) app.textContent = html; },
  async () => { const { parseMarkdown } = await loadConverter(); if (app) app.textContent = parseMarkdown('# Velinor'); },
);
