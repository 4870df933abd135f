import { describe, expect, it } from 'vitest';
import Ajv from 'ajv';
import type { FieldSchema, ListSchema } from './types';
import {
  changeTrackingKeys,
  decimalPlacesOf,
  defaultFormat,
  getDefaultListTemplate,
  minutesPerDay,
  normalizeField,
  normalizeSchema,
  optionsOf,
  primaryFieldKey,
  validationSchemaOf,
} from './index';

describe('normalizeField', () => {
  it.each<[FieldSchema, string, string]>([
    [{ type: 'text' }, 'string', 'long-text'],
    [{ type: 'select', format: 'multi-select' }, 'array', 'multi-select'],
    [{ type: 'enum' }, 'array', 'single-select'],
    [{ type: 'date', format: 'duration' }, 'number', 'duration'],
    [{ type: 'datetime' }, 'date', 'date-only'],
    [{ type: 'datetime', format: 'date-time' }, 'date', 'date-time'],
    [{ type: 'string', format: 'markdown' }, 'string', 'short-text'],
    [{ type: 'integer', format: 'currency' }, 'number', 'currency'],
    [{ type: 'number' }, 'number', 'integer'],
    [{}, 'string', 'short-text'],
  ])('%j', (field, type, format) => {
    const result = normalizeField({ ...field, title: 'T' });
    expect([result.type, result.format, result.title]).toEqual([type, format, 'T']);
  });

  it('leaves a relation field unchanged', () => {
    const field: FieldSchema = { type: 'relation', format: 'whatever', relation: { targetDocumentName: 'X' } };
    expect(normalizeField(field)).toBe(field);
  });
});

describe('schema helpers', () => {
  it('normalizeSchema drops required and keeps other keys and order', () => {
    const schema: ListSchema = {
      title: 'L',
      required: ['id'],
      custom: 1,
      properties: { id: { type: 'string' }, b: { type: 'text' }, a: { type: 'integer' } },
    };
    const result = normalizeSchema(schema);
    expect(result.required).toBeUndefined();
    expect(result.custom).toBe(1);
    expect(Object.keys(result.properties)).toEqual(['id', 'b', 'a']);
    expect(result.properties.b.format).toBe('long-text');
  });

  it('primaryFieldKey ignores an unknown primary field', () => {
    const schema = getDefaultListTemplate();
    expect(primaryFieldKey(schema)).toBe('name');
    expect(primaryFieldKey({ ...schema, primaryField: 'status' })).toBe('status');
    expect(primaryFieldKey({ ...schema, primaryField: 'gone' })).toBe('name');
    expect(primaryFieldKey({ properties: { id: {} } })).toBeUndefined();
  });

  it.each<[FieldSchema, number]>([
    [{ type: 'number', format: 'integer', decimalPlaces: 3 }, 0],
    [{ type: 'number', format: 'decimal', decimalPlaces: 2.9 }, 2],
    [{ type: 'number', format: 'decimal', decimalPlaces: -1 }, 0],
    [{ type: 'number', format: 'currency' }, 0],
  ])('decimalPlacesOf(%j)', (field, expected) => {
    expect(decimalPlacesOf(field)).toBe(expected);
  });

  it('minutesPerDay and defaultFormat', () => {
    expect(minutesPerDay({ dayLengthHours: 8 })).toBe(480);
    expect(minutesPerDay({ dayLengthHours: 0 })).toBe(1440);
    expect(defaultFormat('relation')).toBe('short-text');
    expect(defaultFormat('select')).toBe('single-select');
    expect(defaultFormat('date')).toBe('date-only');
  });

  it('optionsOf by source', () => {
    const people = [{ id: 'p1', name: 'Ann' }];
    expect(optionsOf({ optionsSource: 'participants' }, people)).toEqual([{ value: 'p1', label: 'Ann' }]);
    expect(optionsOf({ optionsSource: 'participants' })).toEqual([]);
    expect(optionsOf({ optionsSource: 'recurrence' })[1].label).toBe('Daily');
    expect(optionsOf({})).toEqual([]);
  });

  it('changeTrackingKeys takes the first column of each kind', () => {
    const schema: ListSchema = {
      properties: {
        a: { computed: { kind: 'modified-time' } },
        b: { computed: { kind: 'modified-time' } },
        c: { computed: { kind: 'created-by' } },
      },
    };
    expect(changeTrackingKeys(schema)).toEqual({ modifiedTime: 'a', createdBy: 'c' });
  });

  it('validationSchemaOf checks only JSON types', () => {
    const schema: ListSchema = {
      properties: {
        id: { type: 'string' },
        amount: { type: 'number', format: 'currency' },
        when: { type: 'date', format: 'date-time' },
        folder: { type: 'string', format: 'folder' },
        tags: { type: 'array', format: 'multi-select' },
        state: { type: 'array', format: 'single-select' },
        links: { type: 'relation' },
      },
    };
    const ajv = new Ajv({ allErrors: true, strict: false, validateFormats: false });
    const validate = ajv.compile(validationSchemaOf(schema));
    expect(validate({ id: 'x', amount: 1, when: 'nope', folder: '/x', tags: [], state: 's', links: [] })).toBe(true);
    expect(validate({ id: 'x', amount: '1', tags: 's', state: [], links: 'l' })).toBe(false);
    expect(validate.errors?.map((e) => e.instancePath).sort()).toEqual(['/amount', '/links', '/state', '/tags']);
  });
});
