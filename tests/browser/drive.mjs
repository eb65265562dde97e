// Drives Debian's Chromium headless through a list of steps read from a JSON
// file, for the page tests. Each step is one object:
//   {"goto": url}                 open a page
//   {"click": selector}           click (Playwright selector, e.g. "text=system")
//   {"fill": [selector, value]}   type into a form field
//   {"select": [selector, value]} choose an option of a selection
//   {"submit": selector}          click a submit control and wait for the page
//   {"expect": text}              wait until the page text contains text
//                                 (fail after "timeout" ms, 60 s by default)
//   {"expectInOrder": [texts]}    wait until the page text contains the texts
//                                 in this order ("timeout" as for expect)
//   {"close": true}               close the page as a user closes its tab
//                                 (its pagehide handlers run); later steps
//                                 get a new empty page
//   {"screenshot": path}          save a full-page PNG
//   {"run": [command, output]}    run a shell command (net-snmp's snmpget, say)
//                                 and fail unless its output, trimmed, is output
// Prints one JSON object: {"ok": bool, "url": ..., "text": ..., "html": ..., "error": ...}
// and exits 0 only when every step passed.
import { execSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { chromium } from 'playwright-core';

const steps = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
         '--disable-component-update', '--disable-sync', '--no-first-run',
         '--host-resolver-rules=MAP * ~NOTFOUND , EXCLUDE 127.0.0.1'],
});
let page = await browser.newPage();
// Every step waits for what it needs (an element, a navigation, a text) up to
// this bound, which holds on a machine loaded several times over: a page such
// as the MIB browser's group list walks an agent before it ends.
const kWait = 60000;
page.setDefaultTimeout(kWait);
page.setDefaultNavigationTimeout(kWait);

// Waits until the body's text contains text.
async function expectText(text, timeout) {
  try {
    await page.waitForFunction((t) => document.body !== null && document.body.innerText.includes(t), text,
                               { timeout, polling: 100 });
  } catch (e) {
    throw new Error(`page does not show "${text}" (${String(e.message || e).split('\n')[0]})`);
  }
}

// Waits until the body's text contains the texts one after the other.
async function expectInOrder(texts, timeout) {
  try {
    await page.waitForFunction((ts) => {
      if (document.body === null) return false;
      const text = document.body.innerText;
      let at = 0;
      for (const t of ts) {
        at = text.indexOf(t, at);
        if (at < 0) return false;
        at += t.length;
      }
      return true;
    }, texts, { timeout, polling: 100 });
  } catch (e) {
    throw new Error(`page does not show ${JSON.stringify(texts)} in this order (${String(e.message || e).split('\n')[0]})`);
  }
}

let result = { ok: true };
try {
  for (const step of steps) {
    if (step.goto) await page.goto(step.goto, { waitUntil: 'load' });
    else if (step.click) {
      // The click waits for the navigation it starts to begin; then the new
      // page has to load.
      await page.click(step.click);
      await page.waitForLoadState('load');
    } else if (step.fill) await page.fill(step.fill[0], step.fill[1]);
    else if (step.select) await page.selectOption(step.select[0], step.select[1]);
    else if (step.submit) {
      await Promise.all([page.waitForNavigation({ waitUntil: 'load' }), page.click(step.submit)]);
    } else if (step.expect) await expectText(step.expect, step.timeout ?? kWait);
    else if (step.expectInOrder) await expectInOrder(step.expectInOrder, step.timeout ?? kWait);
    else if (step.close) {
      await page.close({ runBeforeUnload: true });
      page = await browser.newPage();
    }
    else if (step.screenshot) await page.screenshot({ path: step.screenshot, fullPage: true });
    else if (step.run) {
      const [command, expected] = step.run;
      const output = execSync(command, { encoding: 'utf8', timeout: kWait }).trim();
      if (output !== expected) throw new Error(`"${command}" printed "${output}", not "${expected}"`);
    }
    else throw new Error(`unknown step ${JSON.stringify(step)}`);
  }
} catch (e) {
  result = { ok: false, error: String(e.message || e) };
}
result.url = page.url();
result.text = await page.innerText('body').catch(() => '');
result.html = await page.content().catch(() => '');
await browser.close();
console.log(JSON.stringify(result));
process.exit(result.ok ? 0 : 1);
