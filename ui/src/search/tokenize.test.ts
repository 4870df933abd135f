import { describe, expect, it } from 'vitest';
import { tokenize } from './tokenize';

const reference = (text: string) => text.split(/[\n\r\p{Z}\p{P}]+/u).filter((t) => t !== '');

describe('tokenize', () => {
  it.each([
    ['Hello, world!\nNext-line'],
    ['tabs\tstay\tinside a term'],
    ['$money + a<b> | c~d ^e'],
    ['« guillemets » — em\u2014dash\u00a0nbsp\u3000ideographic'],
    ['emoji 😀 stays; 𐎟 ugaritic divider'],
    ['  leading and trailing...  '],
    [''],
  ])('agrees with the separator expression on %j', (text) => {
    expect(tokenize(text)).toEqual(reference(text));
  });
});
