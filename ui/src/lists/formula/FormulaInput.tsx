// The formula field of the column dialogs, with column chips and the function reference.

import { Button, Group, Stack, Text, TextInput, Textarea } from '@mantine/core';
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { compileFormula } from './compile';
import { isFormulaError } from './errors';
import { FUNCTION_GROUPS, formulaFunctionCatalogue, type FunctionInfo } from './functions';
import { quoteColumnReference } from './quote';
import classes from './FormulaInput.module.css';

export const FORMULA_PLACEHOLDER =
  'if Status == "Done" then "Complete" else if Due < today() then "Overdue" else "Open"';
export const FORMULA_CHECK_DELAY_MS = 400;

export interface FormulaInputColumn {
  key: string;
  title: string;
}

export interface FormulaInputProps {
  value: string;
  onChange: (value: string) => void;
  columns: readonly FormulaInputColumn[];
  /** The column being edited; left out of the chips. */
  editingKey?: string;
  autoFocus?: boolean;
}

const CATALOGUE = formulaFunctionCatalogue();

function filterCatalogue(filter: string): FunctionInfo[] {
  const needle = filter.trim().toLowerCase();
  if (needle === '') return CATALOGUE;
  return CATALOGUE.filter(
    (f) => f.name.toLowerCase().includes(needle) || f.description.toLowerCase().includes(needle),
  );
}

export function FormulaInput({ value, onChange, columns, editingKey, autoFocus }: FormulaInputProps) {
  const fieldRef = useRef<HTMLTextAreaElement>(null);
  const caretRef = useRef<number | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [filter, setFilter] = useState('');

  // Checked a moment after typing stops; unknown columns only show up when rows are evaluated.
  useEffect(() => {
    if (value.trim() === '') {
      setError(null);
      return undefined;
    }
    const timer = setTimeout(() => {
      const compiled = compileFormula(value);
      setError(isFormulaError(compiled) ? compiled.message : null);
    }, FORMULA_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [value]);

  // After an insertion the field gets the focus back with the caret after the inserted text.
  useLayoutEffect(() => {
    const caret = caretRef.current;
    const field = fieldRef.current;
    if (caret === null || !field) return;
    caretRef.current = null;
    field.focus();
    field.setSelectionRange(caret, caret);
  }, [value]);

  const insert = (text: string): void => {
    const field = fieldRef.current;
    if (!field) {
      onChange(value + text);
      return;
    }
    const start = field.selectionStart ?? value.length;
    const end = field.selectionEnd ?? start;
    caretRef.current = start + text.length;
    onChange(value.slice(0, start) + text + value.slice(end));
  };

  const chips = columns.filter((c) => c.key !== editingKey && c.key !== 'id');
  const matches = useMemo(() => filterCatalogue(filter), [filter]);
  const filtered = filter.trim() !== '';

  return (
    <Stack gap="xs">
      <Textarea
        ref={fieldRef}
        label="Formula"
        value={value}
        onChange={(event) => onChange(event.currentTarget.value)}
        placeholder={FORMULA_PLACEHOLDER}
        autosize
        minRows={3}
        maxRows={8}
        error={error}
        autoFocus={autoFocus}
        spellCheck={false}
        styles={{
          input: { fontFamily: 'var(--mantine-font-family-monospace)' },
          // Syntax errors point at the failure on a second line; keep their layout.
          error: { whiteSpace: 'pre-wrap', fontFamily: 'var(--mantine-font-family-monospace)' },
        }}
      />
      {chips.length > 0 && (
        <div>
          <Text size="xs" c="dimmed">
            Click a column to insert it
          </Text>
          <Group gap={4} mt={4}>
            {chips.map((column) => {
              const title = column.title !== '' ? column.title : column.key;
              return (
                <Button key={column.key} size="compact-xs" variant="light" onClick={() => insert(quoteColumnReference(title))}>
                  {title}
                </Button>
              );
            })}
          </Group>
        </div>
      )}
      <Text size="xs" c="dimmed">
        Operators: + - * / mod, == != &lt; &lt;= &gt; &gt;=, ~= , and / or / not, x in (a, b), if … then … else …
      </Text>
      <Group justify="space-between" gap="xs">
        <Text size="xs">
          {filtered ? `${matches.length} of ${CATALOGUE.length} functions` : `${CATALOGUE.length} functions`}
        </Text>
        <TextInput
          size="xs"
          w={160}
          placeholder="Filter functions"
          aria-label="Filter functions"
          value={filter}
          onChange={(event) => setFilter(event.currentTarget.value)}
        />
      </Group>
      <div className={classes.reference}>
        {matches.length === 0 ? (
          <Text size="xs" c="dimmed">
            {`No function matches “${filter.trim()}”.`}
          </Text>
        ) : (
          FUNCTION_GROUPS.map((group) => {
            const entries = matches.filter((f) => f.group === group);
            if (entries.length === 0) return null;
            return (
              <div key={group}>
                <div className={classes.group}>{group}</div>
                {entries.map((f) => (
                  <button
                    key={f.name}
                    type="button"
                    className={classes.entry}
                    title={f.description}
                    onClick={() => insert(f.signature.endsWith('()') ? `${f.name}()` : `${f.name}(`)}
                  >
                    <span className={classes.signature}>{f.signature}</span>
                    <span className={classes.description}>{f.description}</span>
                  </button>
                ))}
              </div>
            );
          })
        )}
      </div>
    </Stack>
  );
}
