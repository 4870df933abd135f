import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { MantineProvider } from '@mantine/core';
import { useState } from 'react';
import type { ListSchema } from '../lists/model';
import { FormFillSurface } from './FormFillSurface';
import type { FormData } from './formModel';

afterEach(cleanup);

const schema: ListSchema = {
  properties: { id: { type: 'string' }, age: { type: 'number', format: 'integer', title: 'Age' }, score: { type: 'number', format: 'rating', title: 'Score' } },
};

function Host({ initial }: { initial: FormData }) {
  const [data, setData] = useState(initial);
  return (
    <>
      <FormFillSurface schema={schema} layout={{ version: 1, blocks: [{ kind: 'field', key: 'age' }, { kind: 'field', key: 'score' }] }} data={data} onChange={setData} />
      <output data-testid="data">{JSON.stringify(data)}</output>
    </>
  );
}

describe('numbers in a form being filled', () => {
  it('an unanswered number shows empty; an answer shows as given, 0 included', () => {
    render(<Host initial={{ score: 0 }} />, { wrapper: MantineProvider });
    expect((screen.getByLabelText('Age') as HTMLInputElement).value).toBe('');
    expect((screen.getByLabelText('Score') as HTMLInputElement).value).toBe('0');
    fireEvent.change(screen.getByLabelText('Age'), { target: { value: '42' } });
    expect(JSON.parse(screen.getByTestId('data').textContent!)).toEqual({ score: 0, age: 42 });
  });
});
