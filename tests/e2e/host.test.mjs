// The window's page, its content policy, the bridge transport and the navigation guard, in the
// real program and its real engine.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { call, inPage, launch, makeProfile, startDisplay, waitInPage } from './lib/harness.mjs';

const POLICY = "default-src 'self'; script-src 'self'; worker-src 'self' blob:; "
  + "style-src 'self' 'unsafe-inline'; img-src 'self' blob: https: http:; connect-src 'self'; "
  + "object-src 'none'; frame-src 'none'; base-uri 'none'; form-action 'none'";

describe('page, content policy and bridge', () => {
  let display; let profile; let app;
  before(async () => {
    display = await startDisplay();
    profile = await makeProfile();
    app = await launch({ display: display.display, profile });
  });
  after(async () => {
    await app?.quit();
    await profile?.remove();
    await display?.stop();
  });

  it('loads the embedded page from its own origin and tells it the platform', async () => {
    assert.equal(await app.driver.getCurrentUrl(), 'velinor://localhost/');
    const host = await app.driver.executeScript(`return {
      platform: window.velinorHost && window.velinorHost.platform,
      frozen: Object.isFrozen(window.velinorHost),
      replaced: (() => { try { window.velinorHost = null; } catch { } return window.velinorHost === null; })(),
    };`);
    assert.deepEqual(host, { platform: 'linux', frozen: true, replaced: false });
  });

  it('serves every page file decompressed with its type, and the document with the policy', async () => {
    const files = await inPage(app.driver, `
      const urls = ['/', ...[...document.querySelectorAll('script[src], link[href]')]
        .map((e) => new URL(e.src || e.href).pathname)];
      const out = [];
      for (const url of urls) {
        const r = await fetch(url);
        const body = await r.text();
        out.push({ url, status: r.status, type: r.headers.get('content-type'),
          policy: r.headers.get('content-security-policy'), size: body.length });
      }
      return out;
    `);
    assert.ok(files.length >= 2, JSON.stringify(files));
    const [document, ...others] = files;
    assert.equal(document.status, 200);
    assert.equal(document.type, 'text/html');
    assert.equal(document.policy, POLICY);
    for (const file of others) {
      assert.equal(file.status, 200, file.url);
      assert.ok(file.size > 0, file.url);
      const expected = /\.js$/.test(file.url) ? 'text/javascript' : /\.css$/.test(file.url) ? 'text/css'
        : /\.svg$/.test(file.url) ? 'image/svg+xml' : file.type;
      assert.equal(file.type, expected, file.url);
      assert.equal(file.policy, null, file.url);
    }
    const missing = await inPage(app.driver, `return (await fetch('/no-such-file.js')).status;`);
    assert.equal(missing, 404);
  });

  it('blocks an inline script in the page', async () => {
    const outcome = await inPage(app.driver, `
      window.__inlineRan = false;
      const script = document.createElement('script');
      script.textContent = 'window.__inlineRan = true;';
      document.body.append(script);
      const handler = document.createElement('div');
      handler.setAttribute('onclick', 'window.__inlineRan = true;');
      document.body.append(handler);
      handler.click();
      let evalBlocked = false;
      try { eval('1'); } catch { evalBlocked = true; }
      await new Promise((r) => setTimeout(r, 100));
      return { ran: window.__inlineRan, evalBlocked, violations: window.__velinorAutomation.violations };
    `);
    assert.equal(outcome.ran, false);
    assert.equal(outcome.evalBlocked, true);
    assert.ok(outcome.violations.some((v) => v.startsWith('script-src')), JSON.stringify(outcome.violations));
  });

  it('answers an unknown command with 404 and a JSON text', async () => {
    const reply = await call(app.driver, 'format_disk', {});
    assert.equal(reply.status, 404);
    assert.equal(reply.contentType, 'application/json');
    assert.equal(typeof reply.body, 'string');
    assert.match(reply.body, /format_disk/);
  });

  it('keeps the window on its own page', async () => {
    const attempts = [
      "location.href = 'https://example.com/'",
      "location.href = 'file:///etc/passwd'",
      "location.href = 'velinor://localhost:8080/'",
      "location.href = 'velinor://other/'",
      "location.href = 'data:text/html,<p>x</p>'",
    ];
    for (const attempt of attempts) {
      await app.driver.executeScript(`window.__stay = 'still here'; ${attempt};`);
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await app.driver.getCurrentUrl(), 'velinor://localhost/', attempt);
      assert.equal(await app.driver.executeScript('return window.__stay;'), 'still here', attempt);
    }
    const opened = await app.driver.executeScript(`
      const link = document.createElement('a');
      link.href = 'https://example.com/'; link.target = '_blank'; link.textContent = 'x';
      document.body.append(link); link.click();
      return window.open('https://example.com/') === null;`);
    assert.equal(opened, true);
    await new Promise((r) => setTimeout(r, 300));
    assert.deepEqual(await app.driver.getAllWindowHandles(), [await app.driver.getWindowHandle()]);
    assert.equal(await app.driver.getCurrentUrl(), 'velinor://localhost/');
  });

  it('allows navigation within its own origin', async () => {
    await app.driver.executeScript("location.href = 'velinor://localhost/#section';");
    await waitInPage(app.driver, "location.hash === '#section'");
    assert.equal(await app.driver.getCurrentUrl(), 'velinor://localhost/#section');
  });
});
