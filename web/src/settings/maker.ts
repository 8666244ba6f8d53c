// The maker of Velinor as the About dialog presents it. These are settings of the product,
// kept here and nowhere else: a build for a real maker replaces the values below. The
// addresses are neutral placeholders under the reserved example.com / example domains.

export interface MakerChannel {
  /** `data-channel` of the link. */
  readonly id: 'site' | 'whatsapp' | 'instagram' | 'tiktok';
  readonly name: string;
  readonly url: string;
}

/** The text a chat started from the About dialog opens with. */
export const CHAT_GREETING = 'Olá! Conheci a Marvena pelo Velinor e gostaria de conversar.';

/** The business number for chats: country and area code, digits only (a placeholder). */
const CHAT_NUMBER = '5500000000000';

export const MAKER = {
  name: 'Marvena Consultoria',
  role: 'Desenvolvedora do Velinor',
  summary: 'A Marvena desenvolve sistemas sob medida para negócios, incluindo ERP, PDV, CRM e automações.',
  email: 'contato@example.com',
  channels: [
    { id: 'site', name: 'Site', url: 'https://www.example.com/' },
    {
      id: 'whatsapp',
      name: 'WhatsApp',
      url: `https://wa.me/${CHAT_NUMBER}?text=${encodeURIComponent(CHAT_GREETING)}`,
    },
    { id: 'instagram', name: 'Instagram', url: 'https://www.instagram.com/example/' },
    { id: 'tiktok', name: 'TikTok', url: 'https://www.tiktok.com/@example' },
  ] as const satisfies readonly MakerChannel[],
} as const;
