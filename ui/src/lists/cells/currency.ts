// The locale's currency: code, narrow symbol and where the symbol stands.

/** Region to currency code for the regions whose currency is not simply USD. */
export const COUNTRY_CURRENCY: Record<string, string> = {
  US: 'USD', CA: 'CAD', MX: 'MXN', BR: 'BRL', AR: 'ARS', CL: 'CLP', CO: 'COP', PE: 'PEN',
  GB: 'GBP', IE: 'EUR', FR: 'EUR', DE: 'EUR', AT: 'EUR', BE: 'EUR', NL: 'EUR', LU: 'EUR', IT: 'EUR',
  ES: 'EUR', PT: 'EUR', FI: 'EUR', GR: 'EUR', SK: 'EUR', SI: 'EUR', EE: 'EUR', LV: 'EUR', LT: 'EUR',
  MT: 'EUR', CY: 'EUR', HR: 'EUR', CH: 'CHF', LI: 'CHF', SE: 'SEK', NO: 'NOK', DK: 'DKK', IS: 'ISK',
  PL: 'PLN', CZ: 'CZK', HU: 'HUF', RO: 'RON', BG: 'BGN', UA: 'UAH', TR: 'TRY', RU: 'RUB', IL: 'ILS',
  AE: 'AED', SA: 'SAR', EG: 'EGP', ZA: 'ZAR', NG: 'NGN', KE: 'KES', IN: 'INR', PK: 'PKR', CN: 'CNY',
  HK: 'HKD', TW: 'TWD', JP: 'JPY', KR: 'KRW', SG: 'SGD', MY: 'MYR', TH: 'THB', ID: 'IDR', PH: 'PHP',
  VN: 'VND', AU: 'AUD', NZ: 'NZD',
};

export interface LocalCurrency {
  locale: string;
  code: string;
  symbol: string;
  position: 'prefix' | 'suffix';
}

function browserLocale(): string {
  if (typeof navigator !== 'undefined' && navigator.language) return navigator.language;
  try {
    return new Intl.NumberFormat().resolvedOptions().locale || 'en-US';
  } catch {
    return 'en-US';
  }
}

function regionOf(locale: string): string | undefined {
  try {
    const parsed = new Intl.Locale(locale);
    return parsed.maximize().region ?? parsed.region;
  } catch {
    const part = locale.split('-')[1];
    return part && /^[a-zA-Z]{2}$/.test(part) ? part.toUpperCase() : undefined;
  }
}

/** Works the currency out for a locale; exported for tests, the page uses `localCurrency`. */
export function currencyForLocale(locale: string): LocalCurrency {
  const region = regionOf(locale);
  const code = (region && COUNTRY_CURRENCY[region]) || 'USD';
  let symbol = '$';
  let position: 'prefix' | 'suffix' = 'prefix';
  try {
    const parts = new Intl.NumberFormat(locale, { style: 'currency', currency: code, currencyDisplay: 'narrowSymbol' }).formatToParts(1);
    const cur = parts.findIndex((p) => p.type === 'currency');
    const num = parts.findIndex((p) => p.type === 'integer');
    if (cur >= 0) {
      symbol = parts[cur].value;
      position = num >= 0 && cur > num ? 'suffix' : 'prefix';
    }
  } catch {
    symbol = '$';
    position = 'prefix';
  }
  return { locale, code, symbol, position };
}

let cached: LocalCurrency | null = null;

export function localCurrency(): LocalCurrency {
  if (!cached) cached = currencyForLocale(browserLocale());
  return cached;
}

export function formatCurrency(value: number): string {
  const c = localCurrency();
  try {
    return new Intl.NumberFormat(c.locale, { style: 'currency', currency: c.code, currencyDisplay: 'narrowSymbol' }).format(value);
  } catch {
    return `${c.symbol}${value}`;
  }
}
