// The calendar presentation of a list: year, month and week zoom, the undated tray, moving and creating rows.
import { useEffect, useMemo, useRef, useState, type DragEvent, type MouseEvent, type ReactNode } from 'react';
import { ActionIcon, Badge, Button, Card, Group, Modal, Popover, SegmentedControl, SimpleGrid, Text, UnstyledButton } from '@mantine/core';
import { IconChevronLeft, IconChevronRight } from '@tabler/icons-react';
import { formatDateOnly, type ListSchema, type Participant } from '../model';
import {
  calendarEditable,
  calendarEvents,
  calendarTitle,
  dayOf,
  eventsByDay,
  eventsByMonth,
  isDateTimeColumn,
  monthName,
  monthWeeks,
  movedDateValue,
  newRowDateValue,
  shiftShownDate,
  weekDays,
  ROW_DRAG_TYPE,
  type CalendarConfig,
  type CalendarEvent,
  type CalendarZoom,
  type MoveGranularity,
} from './calendarLogic';

export interface CalendarViewProps {
  rows: readonly { _id: string; [key: string]: unknown }[];
  schema: ListSchema;
  config: CalendarConfig;
  participants?: Participant[];
  onOpenRow: (rowId: string) => void;
  onCreateRow: (dateValue: string) => void;
  onMoveRow: (rowId: string, dateValue: string) => void;
}

const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const SLOT_HEIGHT = 43;
const ALL_DAY_HEIGHT = 32;
const FIRST_SCROLL_HOUR = 8;
const YEAR_BADGES = 5;
// The week schedule does not size the body (that would feed back into its own height); where the
// page gives the calendar no height of its own, the body keeps at least this much.
const WEEK_MIN_BODY = 480;
const pad2 = (n: number) => String(n).padStart(2, '0');

/** Event colours are framework colour names or CSS colours. */
function filled(color: string): string {
  return /^[a-z]+$/.test(color) ? `var(--mantine-color-${color}-filled)` : color;
}

function carriesRow(e: DragEvent): boolean {
  return Array.from(e.dataTransfer?.types ?? []).includes(ROW_DRAG_TYPE);
}

function dragProps(id: string, editable: boolean) {
  if (!editable) return {};
  return {
    draggable: true,
    onDragStart: (e: DragEvent) => {
      e.dataTransfer.setData(ROW_DRAG_TYPE, id);
      e.dataTransfer.effectAllowed = 'move';
    },
  };
}

function today(): string {
  return formatDateOnly(new Date());
}

export function CalendarView(props: CalendarViewProps) {
  const { rows, schema, config } = props;
  const [zoom, setZoom] = useState<CalendarZoom>('month');
  const [shown, setShown] = useState(today);
  const editable = calendarEditable(schema, config);
  const dateTime = isDateTimeColumn(schema, config.dateField);
  const { events, undated } = useMemo(() => calendarEvents(rows, schema, config, props.participants), [rows, schema, config, props.participants]);

  const rootRef = useRef<HTMLDivElement>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const [bodyHeight, setBodyHeight] = useState<number | null>(null);
  const [width, setWidth] = useState<number | null>(null);
  useEffect(() => {
    const body = bodyRef.current;
    const root = rootRef.current;
    if (!body || !root || typeof ResizeObserver === 'undefined') return;
    const measure = () => {
      setBodyHeight(body.clientHeight);
      setWidth(root.clientWidth);
    };
    const observer = new ResizeObserver(measure);
    observer.observe(body);
    observer.observe(root);
    measure();
    return () => observer.disconnect();
  }, []);

  // A drop whose row has gone, or whose date does not parse, changes nothing.
  const dropRow = (rowId: string, start: string, granularity: MoveGranularity) => {
    const row = rows.find((r) => r._id === rowId);
    if (!row) return;
    const old = row[config.dateField];
    const value = movedDateValue(old, start, granularity, dateTime);
    if (value !== undefined && value !== old) props.onMoveRow(rowId, value);
  };
  const create = (clicked: string) => {
    if (editable) props.onCreateRow(newRowDateValue(clicked, dateTime));
  };
  const dropTarget = (onRow: (rowId: string) => void) =>
    editable
      ? {
          onDragOver: (e: DragEvent) => {
            if (!carriesRow(e)) return;
            e.preventDefault();
            e.dataTransfer.dropEffect = 'move';
          },
          onDrop: (e: DragEvent) => {
            if (!carriesRow(e)) return;
            e.preventDefault();
            const id = e.dataTransfer.getData(ROW_DRAG_TYPE);
            if (id) onRow(id);
          },
        }
      : {};
  const shared: Shared = { editable, open: props.onOpenRow, dropTarget, create, dropRow };

  return (
    <div ref={rootRef} className="calendar-view" style={{ display: 'flex', flexDirection: 'column', flex: 1, minHeight: 0, height: '100%' }}>
      <Group className="calendar-toolbar" gap={8} p={8} wrap="nowrap">
        <ActionIcon variant="subtle" aria-label="Previous" title="Previous" onClick={() => setShown((s) => shiftShownDate(s, zoom, -1))}>
          <IconChevronLeft size={18} />
        </ActionIcon>
        <ActionIcon variant="subtle" aria-label="Next" title="Next" onClick={() => setShown((s) => shiftShownDate(s, zoom, 1))}>
          <IconChevronRight size={18} />
        </ActionIcon>
        <Button variant="default" size="xs" onClick={() => setShown(today())}>
          Today
        </Button>
        <Text className="calendar-title" fw={600} style={{ flex: 1 }}>
          {calendarTitle(shown, zoom)}
        </Text>
        <SegmentedControl
          className="calendar-zoom"
          size="xs"
          value={zoom}
          onChange={(v) => setZoom(v as CalendarZoom)}
          data={[
            { label: 'Year', value: 'year' },
            { label: 'Month', value: 'month' },
            { label: 'Week', value: 'week' },
          ]}
        />
      </Group>
      <div
        ref={bodyRef}
        className="calendar-body"
        style={{ flex: 1, minHeight: zoom === 'week' ? WEEK_MIN_BODY : 0, overflow: 'auto', position: 'relative' }}
      >
        {zoom === 'month' && <MonthSchedule shown={shown} events={events} shared={shared} />}
        {zoom === 'week' && bodyHeight !== null && <WeekSchedule shown={shown} events={events} shared={shared} height={bodyHeight} />}
        {zoom === 'year' && (
          <YearView
            year={dayOf(shown).getFullYear()}
            events={events}
            shared={shared}
            columns={width !== null && width < 340 ? 1 : 3}
            onOpenMonth={(month) => {
              setShown(`${String(dayOf(shown).getFullYear()).padStart(4, '0')}-${pad2(month + 1)}-01`);
              setZoom('month');
            }}
          />
        )}
      </div>
      <UndatedTray entries={undated} shared={shared} target={zoom === 'year' ? 'month' : 'day'} />
    </div>
  );
}

interface Shared {
  editable: boolean;
  open: (rowId: string) => void;
  dropTarget: (onRow: (rowId: string) => void) => object;
  create: (clicked: string) => void;
  dropRow: (rowId: string, start: string, granularity: MoveGranularity) => void;
}

function EventChip({ event, shared, showTime }: { event: CalendarEvent; shared: Shared; showTime?: boolean }) {
  return (
    <UnstyledButton
      className="calendar-event"
      data-row-id={event.id}
      title={event.title}
      onClick={() => shared.open(event.id)}
      {...dragProps(event.id, shared.editable)}
      style={{
        display: 'block',
        width: '100%',
        background: filled(event.color),
        color: 'white',
        borderRadius: 4,
        padding: '0 4px',
        fontSize: 12,
        lineHeight: '18px',
        whiteSpace: 'nowrap',
        overflow: 'hidden',
        textOverflow: 'ellipsis',
        cursor: shared.editable ? 'grab' : 'pointer',
      }}
    >
      {showTime && !event.allDay ? `${event.start.slice(11, 16)} ` : ''}
      {event.title}
    </UnstyledButton>
  );
}

/** A click on the cell itself, not on one of its buttons nor inside a popover that it opened. */
function onEmpty(e: MouseEvent, then: () => void) {
  const target = e.target as HTMLElement;
  if ((e.currentTarget as HTMLElement).contains(target) && !target.closest('button')) then();
}

function MonthSchedule({ shown, events, shared }: { shown: string; events: CalendarEvent[]; shared: Shared }) {
  const weeks = monthWeeks(shown);
  const month = shown.slice(0, 7);
  const byDay = useMemo(() => eventsByDay(events), [events]);
  const now = today();
  return (
    // The weeks share the height; the weekday names keep their own.
    <div
      className="calendar-month"
      style={{ display: 'grid', gridTemplateColumns: 'repeat(7, minmax(0, 1fr))', gridTemplateRows: `auto repeat(${weeks.length}, 1fr)`, minHeight: '100%' }}
    >
      {WEEKDAYS.map((d) => (
        <div key={d} className="calendar-month-weekday" style={{ textAlign: 'center', fontSize: 12, padding: 4, borderBottom: '1px solid var(--mantine-color-default-border)' }}>
          {d}
        </div>
      ))}
      {weeks.flat().map((day) => {
        const list = byDay.get(day) ?? [];
        return (
          <div
            key={day}
            className="calendar-month-day"
            data-date={day}
            data-outside={day.slice(0, 7) !== month || undefined}
            data-editable={shared.editable || undefined}
            onClick={(e) => onEmpty(e, () => shared.create(day))}
            {...shared.dropTarget((id) => shared.dropRow(id, `${day} 00:00:00`, 'day'))}
            style={{
              minHeight: 84,
              padding: 4,
              borderRight: '1px solid var(--mantine-color-default-border)',
              borderBottom: '1px solid var(--mantine-color-default-border)',
              opacity: day.slice(0, 7) !== month ? 0.55 : 1,
              cursor: shared.editable ? 'cell' : undefined,
              display: 'flex',
              flexDirection: 'column',
              gap: 2,
              minWidth: 0,
            }}
          >
            <Text size="xs" fw={day === now ? 700 : 400} c={day === now ? 'blue' : undefined}>
              {Number(day.slice(8, 10))}
            </Text>
            {list.slice(0, 1).map((e) => (
              <EventChip key={e.id} event={e} shared={shared} showTime />
            ))}
            {list.length > 1 && (
              <MorePopover label={`+${list.length - 1} more`} className="calendar-month-more">
                {list.slice(1).map((e) => (
                  <EventChip key={e.id} event={e} shared={shared} showTime />
                ))}
              </MorePopover>
            )}
          </div>
        );
      })}
    </div>
  );
}

function MorePopover({ label, className, children }: { label: string; className: string; children: ReactNode }) {
  const [opened, setOpened] = useState(false);
  return (
    <Popover opened={opened} onChange={setOpened} width={240} position="bottom-start" shadow="md">
      <Popover.Target>
        <UnstyledButton className={className} onClick={() => setOpened((o) => !o)} style={{ fontSize: 12, color: 'var(--mantine-color-dimmed)' }}>
          {label}
        </UnstyledButton>
      </Popover.Target>
      <Popover.Dropdown>
        <div style={{ display: 'flex', flexDirection: 'column', gap: 4 }}>{children}</div>
      </Popover.Dropdown>
    </Popover>
  );
}

function WeekSchedule({ shown, events, shared, height }: { shown: string; events: CalendarEvent[]; shared: Shared; height: number }) {
  const days = weekDays(shown);
  const byDay = useMemo(() => eventsByDay(events), [events]);
  const scrollRef = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (scrollRef.current) scrollRef.current.scrollTop = FIRST_SCROLL_HOUR * SLOT_HEIGHT;
  }, []);
  const now = today();
  const hours = Array.from({ length: 24 }, (_, h) => h);
  const columns = '52px repeat(7, minmax(0, 1fr))';
  const border = '1px solid var(--mantine-color-default-border)';
  return (
    <div ref={scrollRef} className="calendar-week" style={{ position: 'absolute', inset: 0, bottom: 'auto', maxHeight: Math.max(160, height - 20), overflowY: 'auto' }}>
      <div style={{ position: 'sticky', top: 0, zIndex: 2, background: 'var(--mantine-color-body)' }}>
        <div style={{ display: 'grid', gridTemplateColumns: columns }}>
          <div />
          {days.map((day) => (
            <div key={day} className="calendar-week-day" data-today={day === now || undefined} style={{ textAlign: 'center', fontSize: 12, padding: 4, fontWeight: day === now ? 700 : 400 }}>
              {`${WEEKDAYS[dayOf(day).getDay()]} ${Number(day.slice(8, 10))}`}
            </div>
          ))}
        </div>
        <div className="calendar-week-allday" style={{ display: 'grid', gridTemplateColumns: columns, minHeight: ALL_DAY_HEIGHT, borderBottom: border }}>
          <Text size="xs" c="dimmed" p={4}>
            all-day
          </Text>
          {days.map((day) => (
            <div
              key={day}
              className="calendar-week-allday-slot"
              data-date={day}
              onClick={(e) => onEmpty(e, () => shared.create(day))}
              {...shared.dropTarget((id) => shared.dropRow(id, `${day} 00:00:00`, 'day'))}
              style={{ borderLeft: border, padding: 2, display: 'flex', flexDirection: 'column', gap: 2, minWidth: 0, background: day === now ? 'var(--mantine-color-blue-light)' : undefined }}
            >
              {(byDay.get(day) ?? [])
                .filter((e) => e.allDay)
                .map((e) => (
                  <EventChip key={e.id} event={e} shared={shared} />
                ))}
            </div>
          ))}
        </div>
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: columns }}>
        <div>
          {hours.map((h) => (
            <div key={h} style={{ height: SLOT_HEIGHT, fontSize: 11, textAlign: 'right', paddingRight: 4, color: 'var(--mantine-color-dimmed)' }}>
              {`${pad2(h)}:00`}
            </div>
          ))}
        </div>
        {days.map((day) => (
          <div key={day} style={{ position: 'relative', borderLeft: border, background: day === now ? 'var(--mantine-color-blue-light)' : undefined }}>
            {hours.map((h) => {
              const start = `${day} ${pad2(h)}:00:00`;
              return (
                <div
                  key={h}
                  className="calendar-week-slot"
                  data-start={start}
                  onClick={(e) => onEmpty(e, () => shared.create(start))}
                  {...shared.dropTarget((id) => shared.dropRow(id, start, 'slot'))}
                  style={{ height: SLOT_HEIGHT, borderBottom: border, cursor: shared.editable ? 'cell' : undefined }}
                />
              );
            })}
            {(byDay.get(day) ?? [])
              .filter((e) => !e.allDay)
              .map((e) => {
                const minutes = Number(e.start.slice(11, 13)) * 60 + Number(e.start.slice(14, 16));
                return (
                  <div key={e.id} style={{ position: 'absolute', left: 2, right: 2, top: (minutes / 60) * SLOT_HEIGHT, height: SLOT_HEIGHT - 2 }}>
                    <EventChip event={e} shared={shared} showTime />
                  </div>
                );
              })}
          </div>
        ))}
      </div>
    </div>
  );
}

function YearView(props: { year: number; events: CalendarEvent[]; shared: Shared; columns: number; onOpenMonth: (month: number) => void }) {
  const { year, shared } = props;
  const months = useMemo(() => eventsByMonth(props.events, year), [props.events, year]);
  const [over, setOver] = useState<number | null>(null);
  const [moving, setMoving] = useState<{ rowId: string; month: number } | null>(null);
  const yyyy = String(year).padStart(4, '0');
  const badge = (e: CalendarEvent) => (
    <Badge
      key={e.id}
      component="button"
      type="button"
      className="calendar-year-badge"
      data-row-id={e.id}
      title={e.title}
      color={e.color}
      variant="light"
      fullWidth
      radius="sm"
      onClick={() => shared.open(e.id)}
      {...dragProps(e.id, shared.editable)}
      styles={{ label: { textTransform: 'none', textAlign: 'left' }, root: { justifyContent: 'flex-start', cursor: 'pointer' } }}
    >
      {`${Number(e.start.slice(8, 10))} ${e.title}`}
    </Badge>
  );
  return (
    <>
      <SimpleGrid cols={props.columns} spacing={8} p={8} className="calendar-year">
        {months.map((list, m) => (
          <Card
            key={m}
            withBorder
            padding="xs"
            className="calendar-year-month"
            data-editable={shared.editable || undefined}
            data-drop-over={over === m || undefined}
            onClick={(e: MouseEvent) => onEmpty(e, () => shared.create(`${yyyy}-${pad2(m + 1)}-01`))}
            onDragEnter={(e: DragEvent) => {
              if (shared.editable && carriesRow(e)) setOver(m);
            }}
            onDragLeave={(e: DragEvent) => {
              if (!(e.currentTarget as HTMLElement).contains(e.relatedTarget as Node | null)) setOver((o) => (o === m ? null : o));
            }}
            {...shared.dropTarget((rowId) => {
              setOver(null);
              setMoving({ rowId, month: m });
            })}
            style={{
              cursor: shared.editable ? 'cell' : undefined,
              borderColor: over === m ? 'var(--mantine-primary-color-filled)' : undefined,
              display: 'flex',
              flexDirection: 'column',
              gap: 4,
            }}
          >
            <UnstyledButton className="calendar-year-month-name" aria-label={`Open ${monthName(m)} ${yyyy}`} onClick={() => props.onOpenMonth(m)} fw={600} fz="sm">
              {monthName(m)}
            </UnstyledButton>
            {list.slice(0, YEAR_BADGES).map(badge)}
            {list.length > YEAR_BADGES && (
              <MorePopover label={`+${list.length - YEAR_BADGES} more`} className="calendar-year-more">
                {list.slice(YEAR_BADGES).map(badge)}
              </MorePopover>
            )}
          </Card>
        ))}
      </SimpleGrid>
      <Modal
        opened={moving !== null}
        onClose={() => setMoving(null)}
        title={moving ? `Move to ${monthName(moving.month)} ${yyyy}` : ''}
        size="auto"
        centered
      >
        {moving && (
          <MonthPicker
            month={`${yyyy}-${pad2(moving.month + 1)}`}
            onPick={(day) => {
              shared.dropRow(moving.rowId, `${day} 00:00:00`, 'day');
              setMoving(null);
            }}
          />
        )}
        {moving && (
          <Button
            mt={8}
            variant="default"
            fullWidth
            onClick={() => {
              shared.dropRow(moving.rowId, `${yyyy}-${pad2(moving.month + 1)}-01 00:00:00`, 'day');
              setMoving(null);
            }}
          >
            Use the 1st
          </Button>
        )}
      </Modal>
    </>
  );
}

/** The days of one month ("YYYY-MM") as a grid of buttons, weeks from Sunday. */
function MonthPicker({ month, onPick }: { month: string; onPick: (day: string) => void }) {
  const weeks = monthWeeks(`${month}-01`);
  return (
    <div className="calendar-move-picker" style={{ display: 'grid', gridTemplateColumns: 'repeat(7, 36px)', gap: 2 }}>
      {WEEKDAYS.map((d) => (
        <Text key={d} size="xs" ta="center" c="dimmed">
          {d.slice(0, 2)}
        </Text>
      ))}
      {weeks.flat().map((day) =>
        day.startsWith(month) ? (
          <Button key={day} size="compact-sm" variant="subtle" aria-label={day} onClick={() => onPick(day)}>
            {Number(day.slice(8, 10))}
          </Button>
        ) : (
          <span key={day} />
        ),
      )}
    </div>
  );
}

function UndatedTray({ entries, shared, target }: { entries: { id: string; title: string; color: string }[]; shared: Shared; target: 'month' | 'day' }) {
  if (!entries.length) return null;
  return (
    <div className="calendar-undated-tray" style={{ maxHeight: 112, overflowY: 'auto', padding: 8, borderTop: '1px solid var(--mantine-color-default-border)' }}>
      <Text size="xs" c="dimmed" mb={4}>
        {`No date (${entries.length})${shared.editable ? `: drag one onto a ${target}` : ''}`}
      </Text>
      <Group gap={4}>
        {entries.map((e) => (
          <Badge
            key={e.id}
            component="button"
            type="button"
            className="calendar-undated-item"
            data-row-id={e.id}
            title={e.title}
            color={e.color}
            variant="light"
            radius="sm"
            maw={220}
            onClick={() => shared.open(e.id)}
            {...dragProps(e.id, shared.editable)}
            styles={{ label: { textTransform: 'none' }, root: { cursor: 'grab' } }}
          >
            {e.title}
          </Badge>
        ))}
      </Group>
    </div>
  );
}
