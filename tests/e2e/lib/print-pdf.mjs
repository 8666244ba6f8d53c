// Printing in the end-to-end tests: the program, started under --automation with
// VELINOR_PRINT_TO_FILE in its environment, prints into that PDF file without a dialog.
import { execFile } from 'node:child_process';
import { rm, stat } from 'node:fs/promises';
import path from 'node:path';
import { promisify } from 'node:util';
import { waitInPage } from './harness.mjs';

export const run = promisify(execFile);

/** Makes the program launched with `profile` print into a PDF file of the profile; its path. */
export function printToFileFor(profile) {
  const pdfFile = path.join(profile.home, 'impresso.pdf');
  profile.env.VELINOR_PRINT_TO_FILE = pdfFile;
  return pdfFile;
}

/**
 * Prints what is on screen (the document, or the draft while editing) through the print
 * button and returns the text of the PDF the host wrote (pdftotext -layout).
 */
export async function printToPdfText(driver, pdfFile) {
  await rm(pdfFile, { force: true });
  await driver.executeScript("document.getElementById('print-document').click();");
  // The button stays busy until the host has written the file.
  await waitInPage(driver, "document.getElementById('print-document').getAttribute('aria-busy') === 'false'", 30000);
  await stat(pdfFile);
  const { stdout } = await run('pdftotext', ['-layout', pdfFile, '-']);
  return stdout;
}
