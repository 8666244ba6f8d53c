// Deep nesting in the real engine: how many nested elements WebKit's HTML parser keeps (the
// limit the conversion refuses documents beyond), and what the user sees for a document
// nested deeper, and for one nested just within it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { launch, makeFolder, makeProfile, showing, startDisplay, waitInPage } from './lib/harness.mjs';

// The conversion's limit (web/src/render/nesting.ts) and its message.
const MAX_ELEMENT_DEPTH = 510;
const TOO_DEEP = 'Este documento tem níveis de aninhamento demais para ser exibido (mais de 512).';

describe('deeply nested documents in the real engine', () => {
  let display; let profile; let app; let docs;
  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    docs = await makeFolder({
      'README.md': `# Raso\n\n${'> '.repeat(MAX_ELEMENT_DEPTH - 1)}fundo\n`,
      'fundo.md': `# Fundo\n\n${'> '.repeat(20_000)}fundo\n`,
    });
    app = await launch({ display: display.display, profile, args: [docs.root] });
    await showing(app, 'Raso');
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await docs?.remove();
    await display?.stop();
  });

  it('keeps as many nested elements below body as the conversion allows, and no more', async () => {
    const kept = await app.driver.executeScript(`
      const parsed = new DOMParser().parseFromString('<blockquote>'.repeat(600) + 'x', 'text/html');
      let depth = 0;
      for (let at = parsed.body.firstElementChild; at; at = at.firstElementChild) depth++;
      return depth;`);
    assert.equal(kept, MAX_ELEMENT_DEPTH);
  });

  it('shows a document nested just within the limit as written', async () => {
    const depth = await app.driver.executeScript(`
      let depth = 0;
      for (let at = document.querySelector('#document blockquote'); at; at = at.firstElementChild) depth++;
      return [depth, document.querySelector('#document blockquote p:only-child')?.textContent];`);
    assert.deepEqual(depth, [MAX_ELEMENT_DEPTH, 'fundo']);
  });

  it('says why a document nested deeper is not shown', async () => {
    await app.driver.executeScript("document.querySelector('[data-path=\"fundo.md\"]')?.click();");
    const said = await waitInPage(app.driver, "!document.getElementById('toast').hidden && document.getElementById('toast-text').textContent");
    assert.equal(said, TOO_DEEP);
  });
});
