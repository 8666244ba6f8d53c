import { describe, expect, it } from 'vitest';
import { hostPlatform, platformTexts } from '../src/platform';

describe('platform texts', () => {
  it('tell the host by its flag and name the system the host runs on', () => {
    const on = () => {};
    expect(hostPlatform(undefined)).toBe('browser');
    expect(hostPlatform({ platform: 'linux', on })).toBe('linux');
    expect(hostPlatform({ platform: 'windows', on })).toBe('windows');
    expect(platformTexts('linux').integrationTitle).toBe('Integração com o sistema');
    expect(platformTexts('linux').integrationNote.strong).toBe('Abrir com');
    expect(platformTexts('windows').integrationTitle).toBe('Integração com Windows');
    expect(platformTexts('windows').unsupported).toBe('Este recurso está disponível no aplicativo para Windows.');
    expect(platformTexts('browser').unsupported).toBe('Este recurso está disponível no aplicativo para desktop.');
    expect(platformTexts('browser').description).toBe('Leitor portátil de Markdown');
  });
});
